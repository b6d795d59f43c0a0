#pragma once

#include <QPushButton>

// One segment of a choice of a few (the guide's "Ethernet cable" / "Wi-Fi"):
// checkable, chosen by a click, Space or Enter, and not un-chosen by another;
// the owner unchecks the others. Each segment is a stop of the Tab key, and
// the arrow keys choose the segment beside. Read as a radio button with its
// state ("Wi-Fi, radio button, not checked"). With the keyboard focus a ring
// runs inside its edge (segments touch: there is no room around them).
class SegmentButton : public QPushButton {
    Q_OBJECT

public:
    explicit SegmentButton(const QString& text, QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

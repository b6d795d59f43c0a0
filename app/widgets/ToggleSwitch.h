#pragma once

#include <QAbstractButton>

// An on/off switch drawn as a sliding knob in a rounded track. Its label is
// not drawn: it is the accessible name only. Checkable; clicked(bool) tells
// the user's flips apart from setChecked(). Space and Enter flip it; with the
// keyboard focus a ring surrounds the track, a gap apart.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // The room around the track for the gap and the focus ring.
    static constexpr qreal focusMargin = 3.5;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

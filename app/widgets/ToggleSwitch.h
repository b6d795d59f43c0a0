#pragma once

#include <QAbstractButton>

// An on/off switch drawn as a sliding knob in a rounded track. Its label is
// not drawn: it is the accessible name only. Checkable; clicked(bool) tells
// the user's flips apart from setChecked().
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

#pragma once

#include <QToolButton>

// The small borderless button inside a row of text (copy, eye), as
// ViewStyle::makeInlineButton shapes it. Borderless, it would show no sign of
// the keyboard focus: with it, a ring in the focus colour runs along its edge.
class InlineButton : public QToolButton {
    Q_OBJECT

public:
    explicit InlineButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

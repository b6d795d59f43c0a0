/*
 * Shapes a tool button through ViewStyle and, while the button has focus, draws a focus ring over
 * its whole rect after the normal painting.
 */
#include "app/widgets/InlineButton.h"

#include "app/widgets/ViewStyle.h"

#include <QPainter>

InlineButton::InlineButton(QWidget* parent)
    : QToolButton(parent) {
    ViewStyle::makeInlineButton(this);
}

void InlineButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        ViewStyle::drawFocusRing(painter, QRectF(rect()), 4);
    }
}

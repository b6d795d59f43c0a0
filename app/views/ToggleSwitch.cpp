/*
 * A checkable button drawn as a rounded track with a round knob: checked, the knob sits at the
 * right on an accent track; unchecked, at the left on the palette's mid colour. Disabled, the
 * track fades and the knob takes the disabled button colour. With keyboard focus, an accent ring
 * is drawn around it.
 */
#include "ToggleSwitch.h"

#include "ViewStyle.h"

#include <QPainter>
#include <QPainterPath>

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {38, 22};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1.5 inset leaves room outside the track for the focus ring, which is drawn at 0.5.
    const QRectF track = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal radius = track.height() / 2;
    QColor trackColor = isChecked() ? ViewStyle::accent() : palette().color(QPalette::Mid);
    QColor knobColor = Qt::white;
    if (!isEnabled()) {
        trackColor.setAlphaF(0.35);
        knobColor = palette().color(QPalette::Disabled, QPalette::Button);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobSize = track.height() - 4;
    // A 2-pixel gap around the knob; at 38×22 the track is 35×19 from x 1.5, so the knob is 15
    // wide, at x 3.5 off and 19.5 on.
    const qreal x = isChecked() ? track.right() - 2 - knobSize : track.left() + 2;
    painter.setBrush(knobColor);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.8));
    painter.drawEllipse(QRectF(x, track.top() + 2, knobSize, knobSize));

    if (hasFocus()) {
        painter.setPen(QPen(ViewStyle::accent(), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
}

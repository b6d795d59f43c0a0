/*
 * Draws the closed combo box itself, so that a long entry is shortened in the middle to the width
 * of the style's text field. shownText() and paintEvent() both measure through textRect(), so the
 * text reported and the text drawn match.
 */
#include "app/views/InterfacePicker.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

InterfacePicker::InterfacePicker(QWidget* parent)
    : QComboBox(parent) {
    // Sizing to twelve characters, not to the longest entry, keeps long entries from widening the
    // picker.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRect InterfacePicker::textRect() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString InterfacePicker::shownText() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, textRect().width());
}

void InterfacePicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

/*
 * Lays an icon QLabel and an ElidedLabel side by side in a row with no margins. The glyph, colour
 * and size are stored so the icon can be redrawn whenever any one of them changes.
 */
#include "app/widgets/IconLabel.h"

#include "app/widgets/ElidedLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

IconLabel::IconLabel(Icons::Glyph glyph, const QColor& iconColor, const QString& text, ViewStyle::Text style,
                     Qt::TextElideMode mode, int maxLines, QWidget* parent)
    : QWidget(parent)
    , icon(new QLabel(this))
    , label(new ElidedLabel(mode, maxLines, this))
    , glyph(glyph)
    , iconColor(iconColor) {
    setFont(ViewStyle::font(style));
    // The icon is as tall as one line of the label's font.
    iconSize = QFontMetrics(font()).height();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // With several lines, the icon stays beside the first line instead of the middle.
    layout->addWidget(icon, 0, maxLines > 1 ? Qt::AlignTop : Qt::AlignVCenter);
    layout->addWidget(label, 1);
    label->setText(text);
    Icons::apply(icon, glyph, iconColor, iconSize);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a layout ask this label for its wrapped height at a given width.
    policy.setHeightForWidth(maxLines > 1);
    setSizePolicy(policy);
}

void IconLabel::setGlyph(Icons::Glyph newGlyph, const QColor& color) {
    glyph = newGlyph;
    iconColor = color;
    Icons::apply(icon, glyph, iconColor, iconSize);
}

void IconLabel::setText(const QString& text) {
    label->setText(text);
}

QString IconLabel::text() const {
    return label->text();
}

void IconLabel::setTextColor(const QColor& color) {
    ViewStyle::setTextColor(label, color);
}

// layout() is the row built in the constructor.
void IconLabel::setSpacing(int spacing) {
    layout()->setSpacing(spacing);
}

void IconLabel::setIconSize(int size) {
    iconSize = size;
    Icons::apply(icon, glyph, iconColor, iconSize);
}

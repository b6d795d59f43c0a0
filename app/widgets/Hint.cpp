/*
 * An IconLabel that wraps and is never cut; setHint gives the glyph and the text one colour and
 * shows the hint, even if it was hidden.
 */
#include "app/widgets/Hint.h"

#include "app/widgets/ElidedLabel.h"

Hint::Hint(QWidget* parent)
    : IconLabel(Icons::Glyph::info, ViewStyle::secondary(), QString(), ViewStyle::Text::caption,
                Qt::ElideRight, ElidedLabel::allLines, parent) {}

void Hint::setHint(Icons::Glyph glyph, const QColor& color, const QString& text) {
    setGlyph(glyph, color);
    setTextColor(color);
    setText(text);
    setVisible(true);
}

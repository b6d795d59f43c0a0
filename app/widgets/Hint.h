#pragma once

#include "app/widgets/IconLabel.h"

// One line of advice under a row: a symbol and a text in small type, both
// in one colour; wraps onto as many lines as the text needs, never cut.
class Hint : public IconLabel {
    Q_OBJECT

public:
    explicit Hint(QWidget* parent = nullptr);

    void setHint(Icons::Glyph glyph, const QColor& color, const QString& text);
};

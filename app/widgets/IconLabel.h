#pragma once

#include "app/widgets/Icons.h"
#include "app/widgets/ViewStyle.h"

#include <QWidget>

class ElidedLabel;
class QLabel;

// A symbol and a text side by side, as one label. The text may be cut to one
// line or a few (ElidedLabel) and takes the label's colour unless told otherwise.
class IconLabel : public QWidget {
    Q_OBJECT

public:
    IconLabel(Icons::Glyph glyph, const QColor& iconColor, const QString& text, ViewStyle::Text style,
              Qt::TextElideMode mode = Qt::ElideRight, int maxLines = 1, QWidget* parent = nullptr);

    void setGlyph(Icons::Glyph glyph, const QColor& color);
    void setText(const QString& text);
    QString text() const;
    void setTextColor(const QColor& color);
    // Pixels between icon and text.
    void setSpacing(int spacing);
    void setIconSize(int size);

private:
    QLabel* icon;
    ElidedLabel* label;
    Icons::Glyph glyph;
    QColor iconColor;
    int iconSize;
};

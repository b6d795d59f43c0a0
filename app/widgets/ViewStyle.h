#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QPalette;
class QToolButton;
class QWidget;

// The panel's and windows' shared look: the text styles (the desktop font in
// a few sizes), the three accent colours and small shared pieces.
namespace ViewStyle {

enum class Text { body, callout, subheadline, caption, headline, title2 };

// The desktop font in the given style; monospaced when asked (values the
// user types into the camera, countdowns).
QFont font(Text style, bool monospaced = false);
void setTextStyle(QWidget* widget, Text style, bool monospaced = false);
// Makes the widget's text (and frame) draw in `color`.
void setTextColor(QWidget* widget, const QColor& color);

// The colours of text with a meaning, for the application's palette (light
// or dark): warnings orange, success green, secondary text dimmed. Each is
// as dark (on a light window) or as light (on a dark one) as it must be to
// stay readable on the window and on the base of fields and boxes.
QColor orange();
QColor green();
// Dimmed text: the window text faded towards the window colour.
QColor secondary();
// The desktop's accent (selection) colour.
QColor accent();

// The contrast ratio of two colours as WCAG 2 defines it, from 1 to 21.
double contrastRatio(const QColor& first, const QColor& second);
// What text must reach against its background: WCAG AA's 4.5:1 for normal
// text, with a margin for the soft edges of small anti-aliased letters.
inline constexpr double textContrast = 5.0;
// `color` with its hue and saturation kept, its lightness moved away from
// `palette`'s window and base colours until it reaches `textContrast` with both.
QColor readable(const QColor& color, const QPalette& palette);

// The look of the small buttons inside a row of text (eye, copy): borderless
// and small enough not to make the row taller.
inline constexpr int inlineButtonSize = 20;
void makeInlineButton(QToolButton* button);

// An empty widget named `name` with a margin-free vertical layout, items
// `spacing` apart.
QWidget* column(const char* name, int spacing, QWidget* parent);

// A thin horizontal line across the column.
QFrame* divider(QWidget* parent = nullptr);

// One bullet per character (grapheme) of `text`, as password fields show it.
QString masked(const QString& text);

} // namespace ViewStyle

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QPainter;
class QPalette;
class QRectF;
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
// The colour of the ring around the control that has the keyboard focus:
// the accent, made as dark (or light) as it must be to stand out from the
// window and from the base of fields and boxes (`focusContrast`).
QColor focusColor();

// The contrast ratio of two colours as WCAG 2 defines it, from 1 to 21.
double contrastRatio(const QColor& first, const QColor& second);
// What text must reach against its background: WCAG AA's 4.5:1 for normal
// text, with a margin for the soft edges of small anti-aliased letters.
inline constexpr double textContrast = 5.0;
// What a focus ring must reach against what is around it: WCAG's 3:1 for
// the parts of a control, with a margin for anti-aliased edges.
inline constexpr double focusContrast = 3.5;
// `color` with its hue and saturation kept, its lightness moved away from
// `palette`'s window and base colours until it reaches `contrast` (text's by default) with both.
QColor readable(const QColor& color, const QPalette& palette, double contrast = textContrast);

// Draws the focus ring: a `focusWidth` line in `color` (focusColor() unless
// what is under the ring asks for another) along `rect` (the widget's outer
// edge), rounded by `radius`. The controls keep a gap of the window's colour
// between the ring and what they draw inside it, so the ring stands out also
// where the control itself is in the accent colour.
inline constexpr qreal focusWidth = 2.0;
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color = focusColor());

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

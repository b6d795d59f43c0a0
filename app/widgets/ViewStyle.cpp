/*
 * Derives fonts and colours from the application's font and palette at every call, caching
 * nothing, so a changed palette or font shows the next time a value is asked for. The colours of
 * meaning go through readable, which moves a colour's lightness step by step until contrastRatio
 * against both window and base reaches a target. contrastRatio uses relativeLuminance as WCAG 2
 * defines it. The rest builds small shared widgets and draws the focus ring.
 */
#include "app/widgets/ViewStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QPainter>
#include <QPalette>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ViewStyle {

QFont font(Text style, bool monospaced) {
    QFont base = QApplication::font();
    QFont result = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : base;
    // pointSizeF is -1 when the font was set in pixels; then 10 pt serves as the base.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
    case Text::body:
    case Text::callout:
        result.setPointSizeF(size);
        break;
    case Text::subheadline:
        // The floor keeps small styles legible: with a 7.5 pt base, subheadline stays 7.5, not 7.
        result.setPointSizeF(std::max(size - 0.5, 7.5));
        break;
    case Text::caption:
        result.setPointSizeF(std::max(size - 1.0, 7.5));
        break;
    case Text::headline:
        result.setPointSizeF(size);
        result.setWeight(QFont::Bold);
        break;
    case Text::title2:
        result.setPointSizeF(size + 6.0);
        break;
    }
    return result;
}

void setTextStyle(QWidget* widget, Text style, bool monospaced) {
    widget->setFont(font(style, monospaced));
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // The Disabled group is left alone, so disabled widgets keep the palette's greyed text.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(palette);
}

QColor orange() {
    return readable(QColor(0xd9, 0x5d, 0x00), QApplication::palette());
}

QColor green() {
    return readable(QColor(0x2e, 0xb8, 0x5c), QApplication::palette());
}

QColor secondary() {
    const QPalette palette = QApplication::palette();
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const auto mix = [](int a, int b) {
        // 55% text, 45% window: black on a white window gives (0*55 + 255*45)/100 = 114 per
        // channel, about 4.8:1 on white, short of 5, so readable darkens it a little.
        return (a * 55 + b * 45) / 100;
    };
    return readable(QColor(mix(text.red(), window.red()), mix(text.green(), window.green()),
                           mix(text.blue(), window.blue())),
                    palette);
}

namespace {

double relativeLuminance(const QColor& color) {
    const auto channel = [](double value) {
        // sRGB's transfer curve, turning each 0..1 channel into linear light before weighting.
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // The 0.05 on both sides bounds the ratio: black against white gives 1.05/0.05 = 21, and equal
    // colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readable(const QColor& color, const QPalette& palette, double wanted) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const auto contrast = [&](const QColor& candidate) {
        return std::min(contrastRatio(candidate, window), contrastRatio(candidate, base));
    };
    // Darker text on a light window, lighter text on a dark one.
    const bool darken = contrastRatio(Qt::black, window) >= contrastRatio(Qt::white, window);
    const QColor hsl = color.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    float lightness = hsl.lightnessF();
    QColor result = color;
    // A hundredth of lightness a step: at most a hundred steps to black or white.
    for (int step = 0; step <= 100 && contrast(result) < wanted; ++step) {
        // Clamped to 0..1; once lightness reaches an end, the remaining steps repeat the same
        // colour until the cap.
        lightness = std::clamp(lightness + (darken ? -0.01f : 0.01f), 0.0f, 1.0f);
        result = QColor::fromHslF(hue, saturation, lightness).toRgb();
    }
    return result;
}

QColor accent() {
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

QColor focusColor() {
    return readable(accent(), QApplication::palette(), focusContrast);
}

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    // Saved and restored so the caller's pen, brush and render hints are back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, focusWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so insetting by half its width keeps the whole line inside
    // rect: with width 2 the rect shrinks by 1 on each side.
    const qreal inset = focusWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QString masked(const QString& text) {
    qsizetype count = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary returns a positive position at the end of each grapheme, so a letter with a
    // combining accent counts once; empty text gives no bullets.
    while (graphemes.toNextBoundary() > 0) {
        ++count;
    }
    return QString(count, QChar(0x2022));
}

void makeInlineButton(QToolButton* button) {
    button->setAutoRaise(true);
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(inlineButtonSize, inlineButtonSize);
    // TabFocus only: Tab reaches the button, but a click does not move the focus away from the
    // field beside it.
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
}

QWidget* column(const char* name, int spacing, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace ViewStyle

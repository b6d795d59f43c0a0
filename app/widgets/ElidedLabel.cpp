#include "app/widgets/ElidedLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace {

// Read by assistive technology as a label whose name is the whole text, also
// where the screen shows it cut.
QAccessibleInterface* accessibleLabel(const QString& className, QObject* object) {
    if (className == QLatin1String("ElidedLabel") && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    }
    return nullptr;
}

void installAccessibleLabel() {
    QAccessible::installFactory(accessibleLabel);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAccessibleLabel)

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, int maxLines, QWidget* parent)
    : QWidget(parent)
    , mode(mode)
    , maxLines(std::max(1, maxLines)) {
    // As wide as the text when there is room, down to a few characters when not.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(maxLines > 1);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString& text) {
    if (text == fullText) {
        return;
    }
    fullText = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    return lines(width()).join(QLatin1Char('\n'));
}

QStringList ElidedLabel::lines(int width) const {
    const QFontMetrics metrics(font());
    if (maxLines == 1) {
        return {metrics.elidedText(fullText, mode, width)};
    }
    QStringList result;
    QTextLayout layout(fullText, font());
    // A file name longer than the line breaks inside itself rather than run off.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int start = 0;
    while (result.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        start = line.textStart();
        if (result.size() == maxLines - 1) {
            // The last allowed line takes the rest, cut at its end.
            result << metrics.elidedText(fullText.mid(start).simplified(), Qt::ElideRight, width);
            break;
        }
        result << fullText.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(fullText), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 3, metrics.height()};
}

int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    const auto count = std::max<qsizetype>(1, lines(width).size());
    return int(count) * metrics.lineSpacing() - metrics.leading();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QStringList shown = lines(width());
    // Centred in a row that is taller than the text.
    int y = std::max(0, (height() - (int(shown.size()) * metrics.lineSpacing() - metrics.leading())) / 2);
    for (const QString& line : shown) {
        painter.drawText(QRect(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

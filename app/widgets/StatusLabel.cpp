/*
 * A row of an optional small status symbol and a wrapping title in the secondary colour. showLabel
 * sets both; showPlainText hides the symbol so the title alone fills the row.
 */
#include "app/widgets/StatusLabel.h"

#include "app/widgets/ViewStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

StatusLabel::StatusLabel(QWidget* parent)
    : QWidget(parent)
    , icon(new QLabel(this))
    , title(new QLabel(this)) {
    icon->setObjectName(QStringLiteral("statusSymbol"));
    title->setObjectName(QStringLiteral("statusText"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(title, 1);
    ViewStyle::setTextStyle(title, ViewStyle::Text::subheadline);
    ViewStyle::setTextColor(title, ViewStyle::secondary());
    title->setWordWrap(true);
    // PlainText keeps markup characters in a status text from being read as rich text.
    title->setTextFormat(Qt::PlainText);
}

// A font 18 pixels high gives a 12-pixel symbol; for fonts below 12 pixels the floor of 8 holds.
void StatusLabel::showLabel(Icons::Glyph glyph, const QColor& color, const QString& text) {
    // The symbol is a small mark beside the title, smaller than its text.
    const int size = std::max(8, QFontMetrics(title->font()).height() * 2 / 3);
    Icons::apply(icon, glyph, color, size);
    icon->setVisible(true);
    title->setText(text);
}

void StatusLabel::showPlainText(const QString& text) {
    icon->setVisible(false);
    title->setText(text);
}

QString StatusLabel::text() const {
    return title->text();
}

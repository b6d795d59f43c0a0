/*
 * Lays out one guide step as a number badge on the left and, on the right, the title above a
 * content column that callers fill through addText and addWidget. The content layout is created
 * without a parent and becomes part of the step once it is added into the body layout.
 */
#include "app/views/GuideStep.h"

#include "app/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int badgeSize = 22;

} // namespace

GuideStep::GuideStep(int number, const QString& title, QWidget* parent)
    : QWidget(parent)
    , stepNumber(number)
    , badge(new QLabel(this))
    , titleLabel(new QLabel(title, this))
    , content(new QVBoxLayout) {
    badge->setObjectName(QStringLiteral("stepNumber"));
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    badge->setFixedSize(badgeSize, badgeSize);
    badge->setAlignment(Qt::AlignCenter);
    QFont numberFont = ViewStyle::font(ViewStyle::Text::callout);
    numberFont.setWeight(QFont::Bold);
    badge->setFont(numberFont);
    QColor tint = ViewStyle::accent();
    tint.setAlphaF(0.2);
    // A radius of half the 22-pixel side makes the square badge a circle; the accent colour is
    // drawn at 20% opacity.
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, %4); border-radius: %5px; }")
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue())
                             .arg(tint.alphaF())
                             .arg(badgeSize / 2));
    ViewStyle::setTextStyle(titleLabel, ViewStyle::Text::headline);
    titleLabel->setWordWrap(true);

    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(6);
    auto* body = new QVBoxLayout;
    body->setSpacing(4);
    body->addWidget(titleLabel);
    body->addLayout(content);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(badge, 0, Qt::AlignTop);
    row->addLayout(body, 1);
    setNumber(number);
}

void GuideStep::setNumber(int number) {
    stepNumber = number;
    badge->setText(QString::number(number));
}

QString GuideStep::title() const {
    return titleLabel->text();
}

QLabel* GuideStep::addText(const QString& text, bool secondary) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    // Plain text format keeps the text from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    ViewStyle::setTextStyle(label, ViewStyle::Text::callout);
    if (secondary) {
        ViewStyle::setTextColor(label, ViewStyle::secondary());
    }
    content->addWidget(label);
    return label;
}

void GuideStep::addWidget(QWidget* widget, bool fullWidth) {
    // Full width keeps the default alignment, which stretches the widget across the column;
    // otherwise the widget sits at the left at its own size.
    content->addWidget(widget, 0, fullWidth ? Qt::Alignment() : Qt::AlignLeft);
}

void GuideStep::setContentSpacing(int spacing) {
    content->setSpacing(spacing);
}

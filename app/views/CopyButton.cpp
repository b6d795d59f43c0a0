#include "CopyButton.h"

#include "Icons.h"
#include "ViewStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

CopyButton::CopyButton(QWidget* parent)
    : QToolButton(parent) {
    setAutoRaise(true);
    // Small enough to sit in a row of text without making it taller.
    setIconSize(QSize(14, 14));
    setFixedSize(20, 20);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Copy"));
    setAccessibleName(toolTip());
    connect(this, &QToolButton::clicked, this, &CopyButton::copy);
    setCopied(false);
}

void CopyButton::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(copyValue);
    setCopied(true);
    // The check mark is cosmetic: Qt's timer (which pauses while the
    // computer sleeps) is good enough here; a reset owed from before a
    // suspend comes at the latest 1.5 s after waking. The timer belongs to
    // the button, so it dies with it.
    QTimer::singleShot(resetDelay, this, [this] { setCopied(false); });
}

void CopyButton::setCopied(bool isCopied) {
    copied = isCopied;
    Icons::apply(this, copied ? Icons::Glyph::checkmark : Icons::Glyph::docOnDoc, ViewStyle::secondary());
}

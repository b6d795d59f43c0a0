#include "app/widgets/CopyButton.h"

#include "app/widgets/Icons.h"
#include "app/widgets/ViewStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

CopyButton::CopyButton(QWidget* parent)
    : InlineButton(parent) {
    setToolTip(tr("Copy"));
    // The owner names what it copies ("Copy server address").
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

void CopyButton::setCopied(bool copied) {
    Icons::apply(this, copied ? Icons::Glyph::checkmark : Icons::Glyph::docOnDoc, ViewStyle::secondary());
}

#include "app/views/EncryptionMark.h"

#include "app/ReceiverActivity.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ViewStyle.h"

#include <QFontMetrics>

EncryptionMark::EncryptionMark(const ReceiverActivity& activity, QWidget* parent)
    : QLabel(parent)
    , activity(activity) {
    setObjectName(QStringLiteral("encryptionMark"));
    // As large as the address's text beside it.
    const int size = QFontMetrics(ViewStyle::font(ViewStyle::Text::caption)).height();
    Icons::apply(this, Icons::Glyph::lockShieldFill, ViewStyle::secondary(), size);
    setAccessibleName(tr("Encrypted connection"));
    setVisible(false);
}

void EncryptionMark::showFor(const std::optional<QString>& client) {
    const auto entry = client ? activity.securedClients().find(*client) : activity.securedClients().end();
    const bool encrypted = entry != activity.securedClients().end();
    setVisible(encrypted);
    const QString description = encrypted
                                    ? tr("The connection of %1 is encrypted (%2, %3).")
                                          .arg(entry->first, entry->second.version, entry->second.cipher)
                                    : QString();
    setAccessibleDescription(description);
    setToolTip(description);
}

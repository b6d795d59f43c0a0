/*
 * Shows a shield next to a camera's address when the activity lists that address among its secured
 * clients, and describes the agreed encryption in its tooltip and accessible text.
 */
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
    setVisible(false);
}

void EncryptionMark::showFor(const std::optional<QString>& client) {
    // No address means no lookup: the iterator is end(), so the mark hides and its texts are
    // cleared.
    const auto entry = client ? activity.securedClients().find(*client) : activity.securedClients().end();
    const bool known = entry != activity.securedClients().end();
    setVisible(known);
    if (!known) {
        setAccessibleName(QString());
        setAccessibleDescription(QString());
        setToolTip(QString());
        return;
    }
    const ReceiverActivity::Encryption& encryption = entry->second;
    setAccessibleName(encryption.current ? tr("Encrypted connection") : tr("Last connection encrypted"));
    // A current connection names both version and cipher; an ended one names only the version.
    const QString description =
        encryption.current
            ? tr("The connection of %1 is encrypted (%2, %3).")
                  .arg(entry->first, encryption.version, encryption.cipher)
            : tr("The last connection of %1 was encrypted (%2).").arg(entry->first, encryption.version);
    setAccessibleDescription(description);
    setToolTip(description);
}

#include "app/views/StatusLine.h"

#include "app/ReceiverModel.h"
#include "app/widgets/ViewStyle.h"

namespace {

bool isWifi(const std::optional<NetworkInterface>& networkInterface) {
    return networkInterface && networkInterface->kind == NetworkInterface::Kind::wifi;
}

StatusLine plain(const QString& text) {
    return {std::nullopt, ViewStyle::secondary(), text};
}

// What the login lacks, said where it is set; empty while it lacks nothing,
// and while the keyring has not given its password yet (a notice tells
// about that).
QString missingLogin(const ReceiverModel& model) {
    if (model.username().isEmpty()) {
        return StatusLine::tr("Off · Set a user name in Settings");
    }
    if (model.password().isEmpty() && model.passwordState() == ReceiverModel::PasswordState::known) {
        return StatusLine::tr("Off · Set a password in Settings");
    }
    return {};
}

} // namespace

StatusLine StatusLine::of(const ReceiverModel& model) {
    const ReceiverModel::Status& current = model.status();
    switch (current.kind) {
    case ReceiverModel::Status::Kind::failed:
        return {Icons::Glyph::warningFill, ViewStyle::orange(), current.message};
    case ReceiverModel::Status::Kind::running:
        // The server stays on through a pulled cable or a lost address and
        // serves again once the link is back: until then nothing can arrive.
        switch (model.chosenLink()) {
        case ReceiverModel::Link::ready:
            return {Icons::Glyph::circleFill, ViewStyle::green(), tr("Receiving")};
        case ReceiverModel::Link::cableOut:
            return {Icons::Glyph::cableSlash, ViewStyle::orange(),
                    isWifi(model.chosenInterface()) ? tr("Paused · Wi-Fi not connected")
                                                    : tr("Paused · Cable out")};
        case ReceiverModel::Link::noAddress:
            return {Icons::Glyph::warningFill, ViewStyle::orange(), tr("Paused · No address")};
        case ReceiverModel::Link::none:
            // Down, or gone: an adapter plugged in again is a new interface,
            // which the running server is not bound to. No promise here.
            return {Icons::Glyph::warningFill, ViewStyle::orange(), tr("Not connected")};
        }
        break;
    case ReceiverModel::Status::Kind::stopped:
        break;
    }
    if (model.canStart()) {
        return plain(tr("Off"));
    }
    if (!model.selectedInterface()) {
        return plain(tr("Off · No network"));
    }
    if (model.selectedInterface()->addresses.empty()) {
        return plain(tr("Off · No address yet"));
    }
    if (!model.folder()) {
        return plain(tr("Off · Choose a folder"));
    }
    if (const QString missing = missingLogin(model); !missing.isEmpty()) {
        return plain(missing);
    }
    return plain(tr("Off"));
}

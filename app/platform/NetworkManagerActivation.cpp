/*
 * Turns one accepted NetworkManager activation into outcomes for a caller. followActivation()
 * builds an ActivationFollower, which subscribes to the active connection's StateChanged signal
 * and the device's PropertiesChanged signal before reading the current State and Carrier once.
 * Signals and the two first answers all write into the shared optional `state` and `carrier`, and
 * evaluate() decides nothing until both are known. The first failure or success calls finish(),
 * which reports and schedules the object's deletion; before that, at most one waiting outcome is
 * sent.
 */
#include "app/platform/NetworkManagerActivation.h"

#include "app/platform/AsyncCall.h"
#include "app/platform/NetworkManagerNames.h"
#include "app/platform/NetworkManagerProfiles.h"

#include <QDBusMessage>

#include <optional>

using namespace NetworkManagerNames;

// Follows one accepted activation: the active connection's state and the
// port's carrier, until the port has its address and a cable, or the
// activation ends without it. Its answers go to `progress`; it deletes
// itself when done.
class ActivationFollower : public QObject {
    Q_OBJECT

public:
    ActivationFollower(QDBusConnection bus, QString active, QString device,
                       std::function<void(NetworkProfiles::Outcome)> progress, QObject* parent)
        : QObject(parent)
        , bus(std::move(bus))
        , active(std::move(active))
        , device(std::move(device))
        , progress(std::move(progress)) {
        // Listening first, then reading: no change falls between the two.
        this->bus.connect(service, this->active, activeInterface, QStringLiteral("StateChanged"), this,
                          SLOT(activeStateChanged(uint, uint)));
        this->bus.connect(service, this->device, propertiesInterface, QStringLiteral("PropertiesChanged"),
                          this, SLOT(deviceChanged(QString, QVariantMap, QStringList)));
        AsyncCall::call(this->bus,
                        AsyncCall::property(service, this->active, activeInterface, QStringLiteral("State")),
                        this, NetworkManagerProfiles::callTimeoutMs, [this](const QDBusMessage& reply) {
                            // A failed State read with no signal seen yet means the active
                            // connection is already gone. It is reported as a failed activation
                            // with reason 0, which reasonText() turns into its default words. When
                            // a signal has already set the state, the failed read is dropped
                            // without calling evaluate().
                            if (AsyncCall::failed(reply)) {
                                // Gone already: it ended before it was looked at.
                                if (!state) {
                                    finish({NetworkProfiles::Failure::activationFailed,
                                            NetworkManagerProfiles::reasonText(0)});
                                }
                                return;
                            }
                            // A StateChanged signal that arrived before this reply is newer than
                            // the value read, so the value read only fills in a state that is
                            // still unknown.
                            if (!state) {
                                state = AsyncCall::firstValue(reply).toUInt();
                            }
                            evaluate();
                        });
        AsyncCall::call(this->bus,
                        AsyncCall::property(service, this->device, wiredInterface, QStringLiteral("Carrier")),
                        this, NetworkManagerProfiles::callTimeoutMs, [this](const QDBusMessage& reply) {
                            // As with the state, a Carrier change signalled before this reply wins
                            // over the value read here.
                            if (!carrier) {
                                carrier = AsyncCall::firstValue(reply).toBool();
                            }
                            evaluate();
                        });
    }

public Q_SLOTS:
    // Every signal overwrites the state and keeps its reason, which evaluate() turns into words
    // once the state has reached deactivating.
    void activeStateChanged(uint newState, uint reason) {
        state = newState;
        lastReason = reason;
        evaluate();
    }

    // PropertiesChanged for another interface, or for Wired without Carrier in it, changes nothing
    // and triggers no evaluation.
    void deviceChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == wiredInterface && changed.contains(QStringLiteral("Carrier"))) {
            carrier = changed.value(QStringLiteral("Carrier")).toBool();
            evaluate();
        }
    }

private:
    // NMActiveConnectionState.
    static constexpr uint deactivatingState = 3;

    // Example: state 1 (activating) with carrier false sends one waiting outcome, and later calls
    // stay silent. State 2 with carrier false is still waiting. A later state 2 with carrier true
    // finishes with an empty outcome. State 3 or higher finishes with the failure whatever the
    // carrier.
    void evaluate() {
        if (finished || !state || !carrier) {
            return;
        }
        if (*state >= deactivatingState) {
            finish(
                {NetworkProfiles::Failure::activationFailed, NetworkManagerProfiles::reasonText(lastReason)});
        } else if (*state == activatedState && *carrier) {
            finish({});
        } else if (!waitingSaid) {
            waitingSaid = true;
            NetworkProfiles::Outcome waiting;
            waiting.waiting = true;
            progress(waiting);
        }
    }

    // `finished` is set before progress runs, so a signal delivered during or after the callback
    // cannot report a second end. deleteLater defers the deletion until the slot or reply callback
    // this runs in has returned.
    void finish(const NetworkProfiles::Outcome& outcome) {
        finished = true;
        progress(outcome);
        deleteLater();
    }

    QDBusConnection bus;
    QString active;
    QString device;
    std::function<void(NetworkProfiles::Outcome)> progress;
    std::optional<uint> state;
    std::optional<bool> carrier;
    uint lastReason = 0;
    bool waitingSaid = false;
    bool finished = false;
};

// The follower is a child of `parent` until it deletes itself after its final outcome.
QObject* followActivation(QDBusConnection bus, QString active, QString device,
                          std::function<void(NetworkProfiles::Outcome)> progress, QObject* parent) {
    return new ActivationFollower(std::move(bus), std::move(active), std::move(device), std::move(progress),
                                  parent);
}

#include "NetworkManagerActivation.moc"

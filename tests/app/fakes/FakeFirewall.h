#pragma once

#include "app/platform/Firewall.h"
#include "app/platform/SystemFirewall.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

// A firewall kept in memory: firewalld with zones of open ports, or ufw, or
// none. firewalld may be readable by administrators only: then it answers
// needsAdministrator until a successful allow() (the password typed, and
// kept by polkit as firewalld's policy says). Answers on the next turn of
// the event loop and never after the fake is gone.
class FakeFirewall : public Firewall {
public:
    struct State {
        Firewall::State::Kind kind =
            Firewall::State::Kind::none;           // none, ufw, or firewalld (allows/blocks follow the ports)
        std::map<QString, QString> zones;          // interface -> zone
        std::map<QString, std::set<QString>> open; // zone -> "2121", "50000-50100"
        std::optional<Failure> refuse;
        bool readable = true;           // firewalld: this user may read it
        bool canAsk = true;             // firewalld, unreadable: allow() may ask for a password
        bool keepsAuthorisation = true; // the password typed for allow() lets this user read it after
        QStringList calls;              // "inspect eth0 2121", "allow eth0 2121"
    };

    explicit FakeFirewall(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    void inspect(const QString& interface, const Ports& ports,
                 std::function<void(Firewall::State)> done) override {
        state->calls.append(QStringLiteral("inspect %1 %2").arg(interface).arg(ports.control));
        QTimer::singleShot(0, &context, [state = state, interface, ports, done] {
            Firewall::State answer;
            answer.kind = state->kind;
            if (state->kind == Firewall::State::Kind::ufw) {
                answer.command = SystemFirewall::ufwCommand(interface, ports);
            } else if (state->kind != Firewall::State::Kind::none && !state->readable) {
                answer.kind = Firewall::State::Kind::needsAdministrator;
                answer.canAsk = state->canAsk;
            } else if (state->kind != Firewall::State::Kind::none) {
                answer.zone = state->zones[interface];
                const auto& open = state->open[answer.zone];
                answer.kind =
                    open.count(QString::number(ports.control)) != 0 &&
                            open.count(
                                QStringLiteral("%1-%2").arg(ports.passiveLower).arg(ports.passiveUpper)) != 0
                        ? Firewall::State::Kind::allows
                        : Firewall::State::Kind::blocks;
            }
            done(answer);
        });
    }

    void allow(const QString& interface, const Ports& ports, std::function<void(Outcome)> done) override {
        state->calls.append(QStringLiteral("allow %1 %2").arg(interface).arg(ports.control));
        QTimer::singleShot(0, &context, [state = state, interface, ports, done] {
            if (state->refuse) {
                done({state->refuse, QStringLiteral("refused")});
                return;
            }
            if (!state->readable && !state->canAsk) {
                done({Failure::notAuthorised, QStringLiteral("no one to ask for a password")});
                return;
            }
            state->readable = state->readable || state->keepsAuthorisation;
            auto& open = state->open[state->zones[interface]];
            open.insert(QString::number(ports.control));
            open.insert(QStringLiteral("%1-%2").arg(ports.passiveLower).arg(ports.passiveUpper));
            done({});
        });
    }

private:
    std::shared_ptr<State> state;
    QObject context;
};

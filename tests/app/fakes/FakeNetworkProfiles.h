#pragma once

#include "platform/NetworkProfiles.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// Profiles kept in memory. Answers on the next turn of the event loop, as
// the real service does, and never after the fake is gone; `hold` keeps
// the answers to changes back until release() (a change under way).
class FakeNetworkProfiles : public NetworkProfiles {
public:
    struct State {
        QStringList managedPorts;         // Ethernet ports the service manages
        std::optional<QString> profileOn; // the port the profile is bound to, when it exists
        std::optional<Failure> refuse;    // every change fails so
        std::map<QString, QString> wifi;  // interface -> network
        QStringList calls;                // "inspect eth0", "setUp eth0", "remove", "wifi wlan0"
        bool hold = false;
        std::vector<std::function<void()>> held;

        void release() {
            auto answers = std::move(held);
            held.clear();
            for (auto& answer : answers) {
                answer();
            }
        }
    };

    explicit FakeNetworkProfiles(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    void inspect(const QString& interface, std::function<void(Port)> done) override {
        state->calls.append(QStringLiteral("inspect ") + interface);
        later([state = state, interface, done] {
            done({state->managedPorts.contains(interface), state->profileOn.has_value()});
        });
    }

    void setUp(const QString& interface, std::function<void(Outcome)> done) override {
        state->calls.append(QStringLiteral("setUp ") + interface);
        change([state = state, interface, done] {
            if (state->refuse) {
                done({state->refuse, QStringLiteral("refused")});
                return;
            }
            state->profileOn = interface;
            done({});
        });
    }

    void remove(std::function<void(Outcome)> done) override {
        state->calls.append(QStringLiteral("remove"));
        change([state = state, done] {
            if (state->refuse) {
                done({state->refuse, QStringLiteral("refused")});
                return;
            }
            state->profileOn.reset();
            done({});
        });
    }

    void wifiNetwork(const QString& interface, std::function<void(std::optional<QString>)> done) override {
        state->calls.append(QStringLiteral("wifi ") + interface);
        later([state = state, interface, done] {
            const auto found = state->wifi.find(interface);
            done(found == state->wifi.end() ? std::nullopt : std::optional(found->second));
        });
    }

private:
    void later(std::function<void()> answer) { QTimer::singleShot(0, &context, std::move(answer)); }

    void change(std::function<void()> answer) {
        if (state->hold) {
            // Held answers still end with the fake.
            state->held.push_back([alive = std::weak_ptr<int>(token), answer] {
                if (alive.lock()) {
                    answer();
                }
            });
        } else {
            later(std::move(answer));
        }
    }

    std::shared_ptr<State> state;
    QObject context;
    std::shared_ptr<int> token = std::make_shared<int>();
};

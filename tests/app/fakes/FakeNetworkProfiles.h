#pragma once

#include "app/platform/NetworkProfiles.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// Profiles kept in memory, answering as NetworkManager does to a user who
// is not root: another user's profile active on a port holds it (activating
// ours there is refused, and a profile added for it is deleted again), and
// a port without its cable takes the profile and waits (`waiting`) until
// plugIn(). Answers on the next turn of the event loop, as the real service
// does, and never after the fake is gone; `hold` keeps the answers to
// changes back until release() (a change under way).
class FakeNetworkProfiles : public NetworkProfiles {
public:
    struct State {
        QStringList managedPorts;                // Ethernet ports the service manages
        std::optional<QString> profileOn;        // the port this user's profile is bound to, when it exists
        std::map<QString, QString> othersActive; // port -> name of another user's profile active there
        QStringList unplugged;                   // ports without their cable
        std::optional<Failure> refuse;           // every change fails so
        std::map<QString, QString> wifi;         // interface -> network
        QStringList calls;                       // "inspect eth0", "setUp eth0", "remove", "wifi wlan0"
        int added = 0;                           // profiles added, deleted ones included
        bool hold = false;
        std::vector<std::function<void()>> held;
        std::function<void(Outcome)> following; // the last setUp's answers, while its port waits

        void release() {
            auto answers = std::move(held);
            held.clear();
            for (auto& answer : answers) {
                answer();
            }
        }

        // The cable goes into `port`: a profile waiting there comes up.
        void plugIn(const QString& port) {
            unplugged.removeAll(port);
            if (following && profileOn == port) {
                auto answer = std::move(following);
                following = nullptr;
                answer({});
            }
        }
    };

    explicit FakeNetworkProfiles(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    ~FakeNetworkProfiles() override { state->following = nullptr; }

    void inspect(const QString& interface, std::function<void(Port)> done) override {
        state->calls.append(QStringLiteral("inspect ") + interface);
        later([state = state, interface, done] {
            Port port;
            port.manageable = state->managedPorts.contains(interface);
            port.profileExists = state->profileOn.has_value();
            const auto others = state->othersActive.find(interface);
            if (others != state->othersActive.end()) {
                port.othersProfile = others->second;
            } else if (state->profileOn == interface) {
                port.ours = state->unplugged.contains(interface) ? Activation::waiting : Activation::active;
            }
            done(port);
        });
    }

    void setUp(const QString& interface, std::function<void(Outcome)> progress) override {
        state->calls.append(QStringLiteral("setUp ") + interface);
        state->following = nullptr;
        change([state = state, interface, progress] {
            if (state->refuse) {
                progress({state->refuse, QStringLiteral("refused")});
                return;
            }
            const bool existed = state->profileOn.has_value();
            if (!existed) {
                ++state->added;
            }
            state->profileOn = interface;
            const auto others = state->othersActive.find(interface);
            if (others != state->othersActive.end()) {
                if (!existed) {
                    state->profileOn.reset();
                }
                progress({Failure::othersProfile, others->second});
                return;
            }
            if (state->unplugged.contains(interface)) {
                state->following = progress;
                Outcome waiting;
                waiting.waiting = true;
                progress(waiting);
                return;
            }
            progress({});
        });
    }

    void remove(std::function<void(Outcome)> done) override {
        state->calls.append(QStringLiteral("remove"));
        state->following = nullptr;
        change([state = state, done] {
            if (state->refuse) {
                done({state->refuse, QStringLiteral("refused")});
                return;
            }
            Outcome outcome;
            outcome.removed = state->profileOn ? 1 : 0;
            state->profileOn.reset();
            done(outcome);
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

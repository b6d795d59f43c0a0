#pragma once

#include "app/platform/CredentialStore.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <deque>
#include <memory>
#include <optional>

// An in-memory secret store. Like the real one it answers later, on the
// main thread: on the next turn of the event loop, or, while `held`, only
// when the test calls release(). It can be told that no service answers
// (`available` false: reads fail, writes are refused) or that its item is
// locked (reads say so, writes are refused). A locked store that `prompts`
// shows its unlock prompt to a read and keeps it waiting, with no limit,
// until the test answers the prompt.
class FakeCredentialStore : public CredentialStore {
public:
    struct State {
        std::optional<QString> password;
        bool available = true;
        bool locked = false;
        bool held = false;
        bool prompts = false;                        // a locked item raises the unlock prompt
        std::deque<std::function<void()>> prompting; // reads waiting on the prompt
        int reads = 0;                               // calls
        int writes = 0;                              // attempts, taken or refused
        std::deque<std::function<void()>> waiting;   // answers held back, oldest first
        int inFlight = 0;                            // calls not answered yet

        // Answers the calls held so far, oldest first (not those made by
        // their answers); false when there was none.
        bool release() {
            std::deque<std::function<void()>> now;
            now.swap(waiting);
            for (auto& answer : now) {
                answer();
            }
            return !now.empty();
        }

        // The user answers the unlock prompt: unlocks, or dismisses it.
        bool answerPrompt(bool unlock) {
            locked = !unlock;
            std::deque<std::function<void()>> now;
            now.swap(prompting);
            for (auto& answer : now) {
                answer();
            }
            return !now.empty();
        }
    };

    explicit FakeCredentialStore(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    void readPassword(ReadDone done, Prompted prompted) override {
        ++state->reads;
        answerLater([state = state, alive = std::weak_ptr<int>(alive), done = std::move(done),
                     prompted = std::move(prompted)] {
            if (state->available && state->locked && state->prompts) {
                ++state->inFlight;
                state->prompting.push_back([state, alive, done] {
                    --state->inFlight;
                    if (!alive.expired()) {
                        answerRead(*state, done);
                    }
                });
                if (prompted) {
                    prompted();
                }
                return;
            }
            answerRead(*state, done);
        });
    }

    void writePassword(const QString& password, WriteDone done) override {
        ++state->writes;
        answerLater([state = state, password, done = std::move(done)] {
            if (!state->available || state->locked) {
                done(false, QStringLiteral("refused"));
                return;
            }
            state->password = password;
            done(true, {});
        });
    }

private:
    // What the store holds when it answers, as a real one would.
    static void answerRead(const State& state, const ReadDone& done) {
        if (!state.available) {
            done({Read::Kind::failed, {}, QStringLiteral("no Secret Service")});
        } else if (state.locked) {
            done({Read::Kind::locked, {}, QStringLiteral("the item stays locked")});
        } else if (state.password) {
            done({Read::Kind::found, *state.password, {}});
        } else {
            done({Read::Kind::noItem, {}, {}});
        }
    }

    // Never inside the call; dropped when this store has gone.
    void answerLater(std::function<void()> answer) {
        ++state->inFlight;
        auto run = [state = state, alive = std::weak_ptr<int>(alive), answer = std::move(answer)] {
            --state->inFlight;
            if (!alive.expired()) {
                answer();
            }
        };
        if (state->held) {
            state->waiting.push_back(std::move(run));
        } else {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(run), Qt::QueuedConnection);
        }
    }

    std::shared_ptr<State> state;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

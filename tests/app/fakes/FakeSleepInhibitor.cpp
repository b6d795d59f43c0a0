/*
 * Hands out tokens that count themselves in the shared state: `live` rises when one is made and
 * falls when it is destroyed, while `taken` only grows.
 */
#include "FakeSleepInhibitor.h"

namespace {

class CountedToken : public SleepInhibitor::Token {
public:
    explicit CountedToken(std::shared_ptr<FakeSleepInhibitor::State> state)
        : state(std::move(state)) {
        ++this->state->live;
    }
    ~CountedToken() override { --state->live; }

private:
    // Holding the state keeps the count valid even after the fake itself is gone.
    std::shared_ptr<FakeSleepInhibitor::State> state;
};

} // namespace

std::unique_ptr<SleepInhibitor::Token> FakeSleepInhibitor::inhibit(const QString& reason) {
    ++state->taken;
    state->reasons.append(reason);
    return std::make_unique<CountedToken>(state);
}

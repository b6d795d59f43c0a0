#pragma once

#include <QString>

#include <memory>

// Keeps the computer from suspending while it is idle. The inhibition
// lasts as long as the returned token lives.
class SleepInhibitor {
public:
    class Token {
    public:
        virtual ~Token() = default;
    };

    virtual ~SleepInhibitor() = default;

    // Nothing when no service would take the request (logged by the adapter).
    virtual std::unique_ptr<Token> inhibit(const QString& reason) = 0;
};

#pragma once

#include <QString>

#include <functional>
#include <optional>

// The computer's network connection profiles: one profile of the
// application's own, which gives an Ethernet port the fixed address of a
// direct camera cable, and the name of the Wi-Fi network the computer is on.
// Every call answers later, on the main thread, and never after the object
// is gone; only setUp() and remove() change anything.
class NetworkProfiles {
public:
    static constexpr const char* profileName = "Camera (Pellicor FTP Server)";
    static constexpr const char* portAddress = "10.1.0.1";
    static constexpr int portPrefix = 24;

    struct Port {
        // The profile service runs and manages this interface as Ethernet.
        bool manageable = false;
        // The application's profile exists (bound to any interface).
        bool profileExists = false;
    };

    enum class Failure { notAuthorised, deviceUnavailable, notRunning, noAnswer, other };

    struct Outcome {
        std::optional<Failure> failure; // none: done
        QString detail;                 // the service's own words, for the log and for `other`
    };

    virtual ~NetworkProfiles() = default;

    virtual void inspect(const QString& interface, std::function<void(Port)> done) = 0;
    // Creates the profile, or updates it where it exists, for `interface`,
    // and activates it there.
    virtual void setUp(const QString& interface, std::function<void(Outcome)> done) = 0;
    // Deletes the profile (and so takes its address off the port).
    virtual void remove(std::function<void(Outcome)> done) = 0;
    // The Wi-Fi network `interface` is connected to, when it is.
    virtual void wifiNetwork(const QString& interface, std::function<void(std::optional<QString>)> done) = 0;
};

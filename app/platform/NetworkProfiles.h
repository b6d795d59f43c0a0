#pragma once

#include <QString>

#include <functional>
#include <optional>

// The computer's network connection profiles: one profile of the
// application's own, which gives an Ethernet port the fixed address of a
// direct camera cable, and the name of the Wi-Fi network the computer is on.
// Every call answers later, on the main thread, and never after the object
// is gone; only setUp() and remove() change anything.
//
// Profiles of other users are hidden from this user: the service lists them
// but does not show their settings. One of them active on the port holds
// the port; this user cannot change or replace it.
class NetworkProfiles {
public:
    static constexpr const char* profileName = "Camera (Pellicor FTP Server)";
    static constexpr const char* portAddress = "10.1.0.1";
    static constexpr int portPrefix = 24;

    // How far the profile of ours is on the port.
    enum class Activation {
        none,    // not active on this port
        waiting, // active or being activated, and the port has no cable (no carrier)
        active,  // the port has the address, and a cable
    };

    struct Port {
        // The profile service runs and manages this interface as Ethernet.
        bool manageable = false;
        // The application's profile exists (bound to any interface) and is this user's.
        bool profileExists = false;
        Activation ours = Activation::none;
        // The name of a profile active on this port that this user cannot
        // read: another user's.
        std::optional<QString> othersProfile;
    };

    enum class Failure {
        notAuthorised,
        deviceUnavailable,
        othersProfile,    // another user's profile holds the port
        activationFailed, // accepted, then it did not come up (detail: why)
        notRunning,
        noAnswer,
        other,
    };

    struct Outcome {
        std::optional<Failure> failure; // none: done
        QString detail;                 // the service's own words, for the log and for `other`
        // setUp: the profile is on the port, which waits for its cable;
        // another answer follows.
        bool waiting = false;
        // remove: how many profiles of this user's were deleted.
        int removed = 0;
    };

    virtual ~NetworkProfiles() = default;

    virtual void inspect(const QString& interface, std::function<void(Port)> done) = 0;
    // Creates the profile, or updates it where it exists, for `interface`,
    // and activates it there. Answers when the port has the address and a
    // cable, or when activating failed (a profile created here is then
    // deleted again); before that, with `waiting`, each time the port starts
    // waiting for its cable. No answer comes after the next setUp() or
    // remove().
    virtual void setUp(const QString& interface, std::function<void(Outcome)> progress) = 0;
    // Deletes this user's profiles of that name (and so takes the address
    // off the port where one was active).
    virtual void remove(std::function<void(Outcome)> done) = 0;
    // The Wi-Fi network `interface` is connected to, when it is.
    virtual void wifiNetwork(const QString& interface, std::function<void(std::optional<QString>)> done) = 0;
};

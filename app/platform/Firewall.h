#pragma once

#include <QString>

#include <functional>
#include <optional>

// The computer's firewall, as far as the camera's connections go: the
// control port and the passive data ports on one interface. Every call
// answers later, on the main thread, and never after the object is gone;
// only allow() changes anything, and only in the zone of that interface.
class Firewall {
public:
    // The caller names them all: the settings' port and the server's passive range.
    struct Ports {
        int control = 0;
        int passiveLower = 0;
        int passiveUpper = 0;
        friend bool operator==(const Ports&, const Ports&) = default;
    };

    struct State {
        enum class Kind {
            none,               // no firewall found that the application knows
            allows,             // firewalld: the interface's zone accepts all of the ports
            blocks,             // firewalld: it does not
            needsAdministrator, // firewalld runs, and only an administrator may read or change it
            ufw,                // ufw is active: it cannot be asked without root
            unknown,            // firewalld runs but did not answer
        };
        Kind kind = Kind::none;
        // needsAdministrator: allow() can ask for an administrator's password
        // (polkit), so a click may open the ports.
        bool canAsk = false;
        QString zone;    // firewalld's zone of the interface
        QString command; // ufw: the command that opens the ports on the interface
        QString detail;  // unknown: the service's own words
    };

    enum class Failure { notAuthorised, notRunning, noAnswer, other };

    struct Outcome {
        std::optional<Failure> failure; // none: done
        QString detail;
    };

    virtual ~Firewall() = default;

    // Only reads, and never makes the system ask the user anything.
    virtual void inspect(const QString& interface, const Ports& ports, std::function<void(State)> done) = 0;
    // Opens the ports in the zone of `interface`, at once and permanently;
    // the system may ask for an administrator's password first.
    virtual void allow(const QString& interface, const Ports& ports, std::function<void(Outcome)> done) = 0;
};

#pragma once

#include <QString>

// Whether the application opens when the user logs in (an XDG autostart entry).
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Registers or removes the entry; false with a readable reason on failure.
    virtual bool setEnabled(bool enabled, QString* error) = 0;
};

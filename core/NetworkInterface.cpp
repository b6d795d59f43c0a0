/*
 * Judges link-local by the text prefix; with no addresses, an interface is never self-assigned.
 */
#include "core/NetworkInterface.h"

#include <algorithm>

bool NetworkInterface::isSelfAssigned() const {
    return !addresses.empty() && std::ranges::all_of(addresses, [](const std::string& address) {
        return address.starts_with("169.254.");
    });
}

/*
 * Collects the IPv4 addresses of the named interface and has TlsCertificates prepare certificates
 * in `folder` for the host name and those addresses. On success it records the root's fingerprint
 * and builds the shared context from the server certificate and key.
 */
#include "core/ServerCertificate.h"

#include "core/NetworkInterfaces.h"

#include <arpa/inet.h>

#include <vector>

ServerCertificate ServerCertificate::prepare(const std::filesystem::path& folder,
                                             const std::string& interfaceName) {
    std::vector<in_addr> addresses;
    const auto byName = NetworkInterfaces::ipv4AddressesByName();
    // An unknown interface leaves the address list empty.
    if (auto found = byName.find(interfaceName); found != byName.end()) {
        for (const std::string& text : found->second) {
            in_addr address{};
            // Address texts that do not parse as IPv4 are dropped.
            if (::inet_pton(AF_INET, text.c_str(), &address) == 1) {
                addresses.push_back(address);
            }
        }
    }
    ServerCertificate prepared;
    prepared.outcome = TlsCertificates(folder).prepare(TlsCertificates::localHostName(), addresses);
    // Without a ready outcome there is no fingerprint or context, only the message.
    if (prepared.outcome.kind != TlsCertificates::Outcome::Kind::ready) {
        prepared.message = prepared.outcome.message;
        return prepared;
    }
    prepared.fingerprint = TlsCertificates::fingerprint(prepared.outcome.rootCertificate.get());
    TlsContext::Made made =
        TlsContext::create(prepared.outcome.serverCertificate.get(), prepared.outcome.serverKey.get());
    prepared.context = std::move(made.context);
    prepared.message = std::move(made.message);
    return prepared;
}

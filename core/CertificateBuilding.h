#pragma once

#include "core/OpenSsl.h"

#include <netinet/in.h>

#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The making and reading of keys and certificates behind TlsCertificates:
// RSA keys, X.509 v3 certificates signed with SHA-256, the names a server
// certificate carries, and the PEM text a key and its certificate are kept in.
// Failures are texts with OpenSSL's reason.
namespace CertificateBuilding {

// The longest common name X.509 allows (ub-common-name).
constexpr std::size_t maxCommonName = 64;
constexpr const char* rootNamePrefix = "Pellicor FTP Server on ";

// A key and its certificate, as one file holds them.
struct Pair {
    OpenSsl::Key key;
    OpenSsl::Certificate certificate;
};

// An encrypted key is not ours: it is refused instead of asking for a
// password on the terminal, which OpenSSL would do without a callback.
int noPassword(char*, int, int, void*);

// A host name as DNS allows it in a certificate: dot-separated labels of
// letters, digits and hyphens, no label starting or ending with a hyphen.
bool isDnsName(const std::string& name);
std::string lowerCased(std::string text);
// The text cut to the longest common name.
std::string commonName(const std::string& text);

// The subject alternative names as comparable texts: "IP:10.1.0.1", "DNS:host".
using NameSet = std::set<std::string>;
NameSet wantedNames(const std::string& hostName, const std::vector<in_addr>& addresses);
NameSet certifiedNames(X509* certificate);
std::string subjectCommonName(X509* certificate);

std::optional<std::time_t> timeOf(const ASN1_TIME* time);
// Whether the certificate is still valid after `moment`.
bool lastsBeyond(X509* certificate, std::time_t moment);

// A key and its certificate from PEM text, and back.
std::optional<std::string> readPair(const std::string& bytes, Pair& pair);
std::optional<std::string> pemText(const Pair& pair, std::string& text);

// What one new certificate is to say.
struct Request {
    std::string commonName;
    EVP_PKEY* subjectKey = nullptr;
    X509* issuer = nullptr; // none: the certificate signs itself
    EVP_PKEY* issuerKey = nullptr;
    std::time_t notBefore = 0;
    std::time_t notAfter = 0;
    std::vector<std::pair<int, std::string>> extensions; // NID and its value in OpenSSL's config syntax
};
std::optional<std::string> makeCertificate(const Request& request, OpenSsl::Certificate& out);
// A new RSA key of `bits`.
std::optional<std::string> makeKey(OpenSsl::Key& key, int bits);

} // namespace CertificateBuilding

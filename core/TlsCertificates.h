#pragma once

#include "core/OpenSsl.h"

#include <netinet/in.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// This computer's own small certificate authority for FTPS, and the server
// certificate it issues, kept in one folder (made 0700) as two files of mode
// 0600, each holding a private key and its certificate:
//
//   ftps-root.pem    the root, "Pellicor FTP Server on HOST", made once. A
//                    camera trusts the server through this certificate,
//                    imported from its memory card.
//   ftps-server.pem  the server certificate for the chosen interface's IPv4
//                    addresses and the host name, issued by the root. It is
//                    issued again by itself whenever those names change or
//                    its end is near; the root stays, so a camera holding
//                    only the root trusts each new one.
//
// RSA 2048 and SHA-256 throughout: the widest choice among cameras' TLS
// stacks. Both begin two years in the past, since a camera's clock is often
// wrong. A stored root that cannot be used (corrupt, not matching its key,
// expired) is set aside, never deleted, and a new one is made and reported,
// because every camera then needs the new root; a stored root that cannot be
// read (a permission, an I/O error) is an error, and nothing is replaced.
//
// Never throws; failures are values with the system's or OpenSSL's text.
// Private keys are never logged or returned as text. Safe from any thread:
// two callers (or processes) that make the first root at once end up with
// the same one, as a root is never written over another; two that issue a
// server certificate at once each get a valid one, and the folder keeps one.
class TlsCertificates {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Days = std::chrono::duration<long long, std::ratio<86400>>;

    static constexpr int keyBits = 2048;
    // Both certificates start this long before they are made.
    static constexpr Days backdating{730};
    // The root lasts this long from when it is made (ending before 2050, so
    // its dates keep the short form every parser knows); the server
    // certificate this long, but never past the root's end.
    static constexpr Days rootLifetime{7300};
    static constexpr Days serverLifetime{730};
    // Certificates with less left than this are made again.
    static constexpr Days renewalMargin{30};
    // Larger files are not read: ours are about 3 kB.
    static constexpr std::size_t maxFileSize = 1 << 20;

    static constexpr const char* rootFileName = "ftps-root.pem";
    static constexpr const char* serverFileName = "ftps-server.pem";

    struct Outcome {
        enum class Kind { ready, failed };
        // What became of the root.
        enum class Root { loaded, made, remade };

        Kind kind = Kind::failed;
        std::string message; // failed: what went wrong, with the system's or OpenSSL's text

        Root root = Root::loaded;
        // remade: why the stored root could not be used, and the name it was set aside under.
        std::string rootProblem;
        std::filesystem::path rootSetAside;

        // Whether a server certificate was issued now, and why ("addresses changed").
        bool serverIssued = false;
        std::string serverReason;

        OpenSsl::Certificate rootCertificate;
        OpenSsl::Certificate serverCertificate;
        OpenSsl::Key serverKey;
    };

    explicit TlsCertificates(std::filesystem::path folder, Clock clock = std::chrono::system_clock::now);

    // Loads the root and the server certificate, making what is missing and
    // issuing the server certificate again when it does not name exactly
    // `hostName` (its common name and one DNS name) and `addresses` (IP
    // names), is near its end, or was not issued by the root. A host name
    // that is not a valid DNS name is used only as the common name.
    Outcome prepare(const std::string& hostName, const std::vector<in_addr>& addresses) const;

    const std::filesystem::path& folder() const { return directory; }
    std::filesystem::path rootFile() const { return directory / rootFileName; }
    std::filesystem::path serverFile() const { return directory / serverFileName; }

    // This computer's host name (gethostname), "localhost" when it has none.
    static std::string localHostName();

    // The two ways a certificate is written to a file: PEM text or DER bytes.
    enum class Encoding { pem, der };
    // By the file's extension: ".cer" and ".der" are DER (what those names
    // usually hold); ".pem", ".crt" and anything else PEM, as OpenSSL and
    // Debian's certificate store expect of ".crt".
    static Encoding encodingForName(const std::filesystem::path& file);
    static std::string encoded(X509* certificate, Encoding encoding);
    // SHA-256 of the DER form as colon-separated upper-case hex pairs, as
    // `openssl x509 -fingerprint -sha256` prints it.
    static std::string fingerprint(X509* certificate);
    // Writes the certificate (never a key) to `file` in the encoding its
    // name calls for, atomically, mode 0644. The failure's text, or nothing.
    static std::optional<std::string> exportCertificate(X509* certificate, const std::filesystem::path& file);

private:
    std::filesystem::path directory;
    Clock clock;
};

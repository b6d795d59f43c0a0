#pragma once

#include "core/FtpsSetting.h"

#include <optional>
#include <string>
#include <string_view>

// The FTP side of FTP over TLS for one session (explicit mode, RFC 4217):
// the replies to AUTH, PBSZ, PROT and CCC, the FEAT lines, and what the
// `required` mode refuses, in vsftpd's words where it has them. It only
// decides; the session sends the replies and runs the handshakes
// (SessionSecurity).
//
// Refusals, `required` mode:
//   USER or PASS before AUTH TLS      530 Non-anonymous sessions must use encryption.
//   STOR, LIST or NLST without PROT P 522 Data connections must be encrypted.
//   PROT C                            534 Request denied for policy reasons.
// CCC is refused in every mode but `off` with the same 534: the control
// connection stays encrypted to its end.
class FtpsPolicy {
public:
    using Mode = FtpsSetting::Mode;

    // `hasCertificate`: a TLS context is there to answer with.
    explicit FtpsPolicy(Mode mode, bool hasCertificate = true)
        : mode(mode)
        , hasCertificate(hasCertificate) {}

    struct Answer {
        std::string reply; // as it goes on the wire, with its CRLF
        // After the reply: the server's side of the TLS handshake on the
        // control connection, and no byte read before it taken as a command.
        bool startTls = false;
        // AUTH resets the login: the user logs in again over TLS.
        bool forgetLogin = false;
    };

    // The answer to AUTH, PBSZ, PROT or CCC (`verb` upper-cased); nothing
    // for any other verb, and for all but AUTH while the mode is `off`, so
    // that they are answered as any unknown command.
    std::optional<Answer> answer(std::string_view verb, std::string_view argument);

    // The refusal of a command the mode does not allow now, or nothing.
    std::optional<std::string> refusal(std::string_view verb, bool loggedIn) const;

    // The FEAT reply with AUTH TLS, PBSZ and PROT added while the mode is not
    // `off`; `plain` ends with its "211 End" line.
    std::string features(std::string_view plain) const;

    // The handshake on the control connection succeeded: from now on it is
    // encrypted.
    void controlSecured() { secure = true; }
    bool isControlSecure() const { return secure; }
    // PROT P in force: each data connection is encrypted.
    bool isDataProtected() const { return secure && dataProtected; }
    Mode modeOf() const { return mode; }

private:
    Mode mode;
    bool hasCertificate;
    bool secure = false;
    bool dataProtected = false;
};

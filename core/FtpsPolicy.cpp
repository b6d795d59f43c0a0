/*
 * Decides the TLS side of one FTP session from its mode, whether a certificate is there, and two
 * flags. `secure` is set by controlSecured once the handshake succeeds; `dataProtected` is set by
 * AUTH and PROT. The session asks answer() about the TLS verbs, refusal() about other commands,
 * and features() for FEAT. A protected data channel counts only once the control connection is
 * secure.
 */
#include "core/FtpsPolicy.h"

#include "core/FTPReplies.h"

#include <algorithm>

namespace {

// This is ASCII only and does not depend on the locale, so "tls" or "p" match as "TLS" and "P".
std::string upperCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

} // namespace

std::optional<FtpsPolicy::Answer> FtpsPolicy::answer(std::string_view verb, std::string_view argument) {
    // While off, AUTH gets an explicit refusal rather than the unknown-command reply the other
    // verbs fall through to.
    if (verb == "AUTH" && mode == Mode::off) {
        return Answer{std::string(FTPReplies::tlsNotAvailable)};
    }
    if (mode == Mode::off) {
        return std::nullopt;
    }
    const std::string value = upperCased(argument);
    if (verb == "AUTH") {
        // "SSL" and "TLS-P" are the older names, whose clients expect the
        // data connections encrypted without asking.
        const bool known = value == "TLS" || value == "TLS-C" || value == "SSL" || value == "TLS-P";
        // The order decides the reply: an unknown type is reported before "already secure", and
        // that before a missing certificate.
        if (!known) {
            return Answer{std::string(FTPReplies::authTypeUnknown)};
        }
        if (secure) {
            return Answer{std::string(FTPReplies::alreadyUsingTls)};
        }
        if (!hasCertificate) {
            return Answer{std::string(FTPReplies::noCertificate)};
        }
        // This takes effect only after the handshake, since isDataProtected also needs `secure`.
        dataProtected = value == "SSL" || value == "TLS-P";
        return Answer{std::string(FTPReplies::proceedWithNegotiation), true, true};
    }
    if (verb == "PBSZ") {
        if (!secure) {
            return Answer{std::string(FTPReplies::pbszNeedsTls)};
        }
        // A stream over TLS has no protection buffer: its size is 0 whatever was asked.
        return Answer{std::string(FTPReplies::pbszZero)};
    }
    if (verb == "PROT") {
        if (!secure) {
            return Answer{std::string(FTPReplies::protNeedsTls)};
        }
        if (value == "C") {
            // Outside `required` mode, PROT C turns data protection off again.
            if (mode == Mode::required) {
                return Answer{std::string(FTPReplies::policyRefusal)};
            }
            dataProtected = false;
            return Answer{std::string(FTPReplies::protClear)};
        }
        if (value == "P") {
            dataProtected = true;
            return Answer{std::string(FTPReplies::protPrivate)};
        }
        if (value == "S" || value == "E") {
            return Answer{std::string(FTPReplies::protNotSupported)};
        }
        return Answer{std::string(FTPReplies::protNotRecognised)};
    }
    if (verb == "CCC") {
        return Answer{std::string(FTPReplies::policyRefusal)};
    }
    return std::nullopt;
}

std::optional<std::string> FtpsPolicy::refusal(std::string_view verb, bool loggedIn) const {
    if (mode != Mode::required) {
        return std::nullopt;
    }
    if ((verb == "USER" || verb == "PASS") && !secure) {
        return std::string(FTPReplies::encryptionRequired);
    }
    // Before login these verbs are not refused here, so they meet the session's own login refusal.
    if (loggedIn && (verb == "STOR" || verb == "LIST" || verb == "NLST") && !isDataProtected()) {
        return std::string(FTPReplies::dataEncryptionRequired);
    }
    return std::nullopt;
}

std::string FtpsPolicy::features(std::string_view plain) const {
    std::string text(plain);
    if (mode == Mode::off) {
        return text;
    }
    const std::size_t firstLine = text.find("\r\n");
    const std::size_t lastLine = text.rfind("211 End");
    // With "211-Features:\r\n MDTM\r\n211 End\r\n", PBSZ and PROT go in before "211 End" and AUTH
    // TLS after the first line. The later offset is used first so the earlier insertion cannot
    // shift it.
    if (firstLine == std::string::npos || lastLine == std::string::npos || lastLine < firstLine) {
        return text;
    }
    text.insert(lastLine, " PBSZ\r\n PROT\r\n");
    text.insert(firstLine + 2, " AUTH TLS\r\n");
    return text;
}

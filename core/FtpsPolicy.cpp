#include "core/FtpsPolicy.h"

#include <algorithm>

namespace {

std::string upperCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

constexpr std::string_view policyRefusal = "534 Request denied for policy reasons.\r\n";

} // namespace

std::optional<FtpsPolicy::Answer> FtpsPolicy::answer(std::string_view verb, std::string_view argument) {
    if (verb == "AUTH" && mode == Mode::off) {
        return Answer{"502 TLS not available.\r\n"};
    }
    if (mode == Mode::off) {
        return std::nullopt;
    }
    const std::string value = upperCased(argument);
    if (verb == "AUTH") {
        // "SSL" and "TLS-P" are the older names, whose clients expect the
        // data connections encrypted without asking.
        const bool known = value == "TLS" || value == "TLS-C" || value == "SSL" || value == "TLS-P";
        if (!known) {
            return Answer{"504 Unknown AUTH type.\r\n"};
        }
        if (secure) {
            return Answer{"503 Already using TLS.\r\n"};
        }
        if (!hasCertificate) {
            return Answer{"431 No certificate to negotiate TLS with.\r\n"};
        }
        dataProtected = value == "SSL" || value == "TLS-P";
        return Answer{"234 Proceed with negotiation.\r\n", true, true};
    }
    if (verb == "PBSZ") {
        if (!secure) {
            return Answer{"503 PBSZ needs a secure connection.\r\n"};
        }
        // A stream over TLS has no protection buffer: its size is 0 whatever was asked.
        return Answer{"200 PBSZ=0\r\n"};
    }
    if (verb == "PROT") {
        if (!secure) {
            return Answer{"503 PROT needs a secure connection.\r\n"};
        }
        if (value == "C") {
            if (mode == Mode::required) {
                return Answer{std::string(policyRefusal)};
            }
            dataProtected = false;
            return Answer{"200 PROT now Clear.\r\n"};
        }
        if (value == "P") {
            dataProtected = true;
            return Answer{"200 PROT now Private.\r\n"};
        }
        if (value == "S" || value == "E") {
            return Answer{"536 PROT not supported.\r\n"};
        }
        return Answer{"504 PROT not recognised.\r\n"};
    }
    if (verb == "CCC") {
        return Answer{std::string(policyRefusal)};
    }
    return std::nullopt;
}

std::optional<std::string> FtpsPolicy::refusal(std::string_view verb, bool loggedIn) const {
    if (mode != Mode::required) {
        return std::nullopt;
    }
    if ((verb == "USER" || verb == "PASS") && !secure) {
        return "530 Non-anonymous sessions must use encryption.\r\n";
    }
    if (loggedIn && (verb == "STOR" || verb == "LIST" || verb == "NLST") && !isDataProtected()) {
        return "522 Data connections must be encrypted.\r\n";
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
    if (firstLine == std::string::npos || lastLine == std::string::npos || lastLine < firstLine) {
        return text;
    }
    text.insert(lastLine, " PBSZ\r\n PROT\r\n");
    text.insert(firstLine + 2, " AUTH TLS\r\n");
    return text;
}

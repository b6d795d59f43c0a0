/*
 * Helpers around OpenSSL that make RSA keys and X.509 certificates from a Request, self-signed
 * when it names no issuer, read a key and certificate pair from one PEM text and write it back
 * out, and gather the names a certificate covers. Wanted and certified names use the same text
 * form, "IP:" with the address text and "DNS:" with the lowercased host name, so the two sets can
 * be compared as they are. Errors come back as optional text built from OpenSSL's error queue,
 * which most entry points clear first so earlier failures don't show up.
 */
#include "core/CertificateBuilding.h"

#include "core/NetworkInterfaces.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace CertificateBuilding {

// Answering -1 makes reading an encrypted key fail, instead of OpenSSL asking for a password on
// the terminal.
int noPassword(char*, int, int, void*) {
    return -1;
}

// The name is split at dots, and every label must be 1 to 63 letters, digits or hyphens, neither
// starting nor ending with a hyphen. "cam-1.local" passes; "cam_1", "a..b" and "host." fail, the
// last because the trailing dot leaves an empty final label.
bool isDnsName(const std::string& name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos) {
            dot = name.size();
        }
        const std::string_view label(name.data() + start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            const bool allowed =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!allowed) {
                return false;
            }
        }
        start = dot + 1;
    }
    return true;
}

// Only ASCII A to Z are changed and other bytes are kept, so the result does not depend on the
// locale.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string commonName(const std::string& text) {
    return text.substr(0, maxCommonName);
}

// Every address is included, but the host name only when isDnsName accepts it; with no addresses
// and an unusable host name the set is empty.
NameSet wantedNames(const std::string& hostName, const std::vector<in_addr>& addresses) {
    NameSet names;
    for (const in_addr& address : addresses) {
        names.insert("IP:" + NetworkInterfaces::addressText(address));
    }
    if (isDnsName(hostName)) {
        names.insert("DNS:" + lowerCased(hostName));
    }
    return names;
}

// Without a subject alternative name extension, general is null, the loop never runs and the set
// is empty. IPv6 addresses and every other kind of name collapse into one "other" entry, which
// wantedNames never produces, so any of them keeps the two sets from matching.
NameSet certifiedNames(X509* certificate) {
    NameSet names;
    OpenSsl::Names general(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; general && i < sk_GENERAL_NAME_num(general.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general.get(), i);
        if (name->type == GEN_IPADD && ASN1_STRING_length(name->d.iPAddress) == 4) {
            in_addr address{};
            std::copy_n(ASN1_STRING_get0_data(name->d.iPAddress), 4,
                        reinterpret_cast<unsigned char*>(&address));
            names.insert("IP:" + NetworkInterfaces::addressText(address));
        } else if (name->type == GEN_DNS) {
            const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName));
            names.insert("DNS:" + lowerCased(std::string(
                                      data, static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName)))));
        } else {
            names.insert("other");
        }
    }
    return names;
}

// Absent or unreadable names give a length of 0 or -1 and so an empty string; longer names are cut
// to fit the 256-byte buffer.
std::string subjectCommonName(X509* certificate) {
    char buffer[256] = {};
    int length =
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// timegm reads the fields as UTC; a null or unparsable time gives nullopt.
std::optional<std::time_t> timeOf(const ASN1_TIME* time) {
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    return ::timegm(&parts);
}

// The comparison gives 1 only when notAfter is later than `moment`, so an expiry at exactly
// `moment` or a comparison error counts as not lasting.
bool lastsBeyond(X509* certificate, std::time_t moment) {
    return ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate), moment) == 1;
}

// Two read-only buffers over the same bytes are needed because each PEM read consumes its buffer
// up to what it found, so this way key and certificate can appear in either order. `pair` may be
// left partly filled when an error comes back.
std::optional<std::string> readPair(const std::string& bytes, Pair& pair) {
    OpenSsl::Memory keyText(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    OpenSsl::Memory certificateText(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!keyText || !certificateText) {
        return OpenSsl::errorText("out of memory");
    }
    ERR_clear_error();
    pair.key.reset(PEM_read_bio_PrivateKey(keyText.get(), nullptr, noPassword, nullptr));
    if (!pair.key) {
        return "no private key could be read (" + OpenSsl::errorText() + ")";
    }
    pair.certificate.reset(PEM_read_bio_X509(certificateText.get(), nullptr, noPassword, nullptr));
    if (!pair.certificate) {
        return "no certificate could be read (" + OpenSsl::errorText() + ")";
    }
    if (X509_check_private_key(pair.certificate.get(), pair.key.get()) != 1) {
        // The mismatch leaves entries in the error queue that would otherwise show up in later
        // error text.
        ERR_clear_error();
        return "the key does not belong to the certificate";
    }
    return std::nullopt;
}

// The key is written unencrypted, since no cipher is given, and is followed by the certificate, an
// order readPair accepts.
std::optional<std::string> pemText(const Pair& pair, std::string& text) {
    OpenSsl::Memory memory(BIO_new(BIO_s_mem()));
    if (!memory ||
        PEM_write_bio_PrivateKey(memory.get(), pair.key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(memory.get(), pair.certificate.get()) != 1) {
        return OpenSsl::errorText();
    }
    text = OpenSsl::contents(memory.get());
    return std::nullopt;
}

// `out` is replaced only on success; on any error it keeps what it held.
std::optional<std::string> makeCertificate(const Request& request, OpenSsl::Certificate& out) {
    ERR_clear_error();
    OpenSsl::Certificate certificate(X509_new());
    OpenSsl::Number serial(BN_new());
    if (!certificate || !serial) {
        return OpenSsl::errorText("out of memory");
    }
    // A random positive 159-bit serial number: RFC 5280 allows 20 octets.
    if (X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
        BN_rand(serial.get(), 159, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1 ||
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) == nullptr) {
        return OpenSsl::errorText();
    }
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    if (X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1,
                                   0) != 1) {
        return OpenSsl::errorText();
    }
    // With no issuer, the certificate names itself as issuer, but it is still signed with
    // request.issuerKey.
    X509* issuer = request.issuer != nullptr ? request.issuer : certificate.get();
    if (X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer)) != 1 ||
        ASN1_TIME_set(X509_getm_notBefore(certificate.get()), request.notBefore) == nullptr ||
        ASN1_TIME_set(X509_getm_notAfter(certificate.get()), request.notAfter) == nullptr ||
        X509_set_pubkey(certificate.get(), request.subjectKey) != 1) {
        return OpenSsl::errorText();
    }
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context holds the issuer and the new certificate, so extension values that refer to
    // either of them can be resolved.
    X509V3_set_ctx(&context, issuer, certificate.get(), nullptr, nullptr, 0);
    // Extensions are added in the request's order, and the first one OpenSSL rejects stops the
    // whole certificate.
    for (const auto& [nid, value] : request.extensions) {
        OpenSsl::Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
        if (!extension || X509_add_ext(certificate.get(), extension.get(), -1) != 1) {
            return OpenSsl::errorText();
        }
    }
    if (X509_sign(certificate.get(), request.issuerKey, EVP_sha256()) <= 0) {
        return OpenSsl::errorText();
    }
    out = std::move(certificate);
    return std::nullopt;
}

// On failure the key is reset to null, and the error queue, cleared just before, describes only
// this generation.
std::optional<std::string> makeKey(OpenSsl::Key& key, int bits) {
    ERR_clear_error();
    key.reset(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key) {
        return OpenSsl::errorText();
    }
    return std::nullopt;
}

} // namespace CertificateBuilding

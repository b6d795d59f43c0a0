#include "core/TlsCertificates.h"

#include "core/AtomicFile.h"
#include "core/NetworkInterfaces.h"
#include "core/Uuid.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <set>
#include <utility>

namespace {

using Outcome = TlsCertificates::Outcome;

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
int noPassword(char*, int, int, void*) {
    return -1;
}

// A host name as DNS allows it in a certificate: dot-separated labels of
// letters, digits and hyphens, no label starting or ending with a hyphen.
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

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string commonName(const std::string& text) {
    return text.substr(0, maxCommonName);
}

// The subject alternative names as comparable texts: "IP:10.1.0.1", "DNS:host".
using NameSet = std::set<std::string>;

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

std::string subjectCommonName(X509* certificate) {
    char buffer[256] = {};
    int length =
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::optional<std::time_t> timeOf(const ASN1_TIME* time) {
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    return ::timegm(&parts);
}

// Whether the certificate still has more than the renewal margin to run.
bool lastsBeyond(X509* certificate, std::time_t moment) {
    return ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate), moment) == 1;
}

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
        ERR_clear_error();
        return "the key does not belong to the certificate";
    }
    return std::nullopt;
}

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
    X509* issuer = request.issuer != nullptr ? request.issuer : certificate.get();
    if (X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer)) != 1 ||
        ASN1_TIME_set(X509_getm_notBefore(certificate.get()), request.notBefore) == nullptr ||
        ASN1_TIME_set(X509_getm_notAfter(certificate.get()), request.notAfter) == nullptr ||
        X509_set_pubkey(certificate.get(), request.subjectKey) != 1) {
        return OpenSsl::errorText();
    }
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate.get(), nullptr, nullptr, 0);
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

std::optional<std::string> makeKey(OpenSsl::Key& key) {
    ERR_clear_error();
    key.reset(EVP_RSA_gen(TlsCertificates::keyBits));
    if (!key) {
        return OpenSsl::errorText();
    }
    return std::nullopt;
}

// The folder and every missing parent, made 0700; an existing folder that
// others may enter is made 0700.
std::optional<std::string> makeFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return "Cannot create " + partial.string() + ": " + AtomicFile::errorText(errno);
        }
    }
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return "Cannot use " + folder.string() + ": " + AtomicFile::errorText(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return "Cannot use " + folder.string() + ": " + AtomicFile::errorText(ENOTDIR);
    }
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return "Cannot make " + folder.string() + " private: " + AtomicFile::errorText(errno);
    }
    return std::nullopt;
}

// Why a stored root cannot serve any more; nothing when it can.
std::optional<std::string> rootProblem(const std::string& bytes, Pair& root, std::time_t renewBy) {
    if (std::optional<std::string> problem = readPair(bytes, root)) {
        return problem;
    }
    if (X509_check_ca(root.certificate.get()) < 1) {
        return "not a certificate authority";
    }
    if (X509_verify(root.certificate.get(), root.key.get()) != 1) {
        ERR_clear_error();
        return "its signature does not verify";
    }
    if (!lastsBeyond(root.certificate.get(), renewBy)) {
        return "it has expired or is about to";
    }
    return std::nullopt;
}

// Why the stored server certificate must be issued again; nothing when it serves.
std::optional<std::string> serverProblem(const std::filesystem::path& file, const Pair& root,
                                         const std::string& hostName, const NameSet& names, std::time_t now,
                                         std::time_t renewBy, Pair& server) {
    AtomicFile::Contents stored = AtomicFile::read(file, TlsCertificates::maxFileSize, true);
    if (stored.error == ENOENT) {
        return "none yet";
    }
    if (stored.error != 0) {
        return "the stored one could not be read (" + AtomicFile::errorText(stored.error) + ")";
    }
    if (std::optional<std::string> problem = readPair(stored.bytes, server)) {
        return "the stored one is unusable (" + *problem + ")";
    }
    X509* certificate = server.certificate.get();
    if (X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(root.certificate.get())) !=
            0 ||
        X509_verify(certificate, root.key.get()) != 1) {
        ERR_clear_error();
        return "not issued by the current root";
    }
    if (certifiedNames(certificate) != names || subjectCommonName(certificate) != commonName(hostName)) {
        return "addresses or host name changed";
    }
    if (!lastsBeyond(certificate, renewBy)) {
        return "near its end";
    }
    if (ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate), now) != -1) {
        return "it starts in the future";
    }
    return std::nullopt;
}

// A new root key and its self-signed certificate, and the file text of both.
std::optional<std::string> makeRoot(const std::string& hostName, std::time_t now, Pair& root,
                                    std::string& text) {
    root = {};
    if (std::optional<std::string> problem = makeKey(root.key)) {
        return "Cannot make the root key: " + *problem;
    }
    Request request;
    request.commonName = commonName(rootNamePrefix + hostName);
    request.subjectKey = root.key.get();
    request.issuerKey = root.key.get();
    request.notBefore = now - std::chrono::seconds(TlsCertificates::backdating).count();
    request.notAfter = now + std::chrono::seconds(TlsCertificates::rootLifetime).count();
    request.extensions = {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                          {NID_key_usage, "critical,keyCertSign,cRLSign"},
                          {NID_subject_key_identifier, "hash"}};
    if (std::optional<std::string> problem = makeCertificate(request, root.certificate)) {
        return "Cannot make the root certificate: " + *problem;
    }
    if (std::optional<std::string> problem = pemText(root, text)) {
        return "Cannot encode the root: " + *problem;
    }
    return std::nullopt;
}

// A new server key and its certificate, issued by the root, and the file text of both.
std::optional<std::string> issueServer(const std::string& hostName, const NameSet& names, const Pair& root,
                                       std::time_t now, Pair& server, std::string& text) {
    server = {};
    if (std::optional<std::string> problem = makeKey(server.key)) {
        return "Cannot make the server key: " + *problem;
    }
    std::string alternativeNames;
    for (const std::string& name : names) {
        alternativeNames += (alternativeNames.empty() ? "" : ",") + name;
    }
    const std::time_t start = now - std::chrono::seconds(TlsCertificates::backdating).count();
    const std::time_t end = now + std::chrono::seconds(TlsCertificates::serverLifetime).count();
    Request request;
    request.commonName = commonName(hostName);
    request.subjectKey = server.key.get();
    request.issuer = root.certificate.get();
    request.issuerKey = root.key.get();
    // Within the root's own span, for stacks that check the nesting.
    request.notBefore = std::max(start, timeOf(X509_get0_notBefore(root.certificate.get())).value_or(start));
    request.notAfter = std::min(end, timeOf(X509_get0_notAfter(root.certificate.get())).value_or(end));
    request.extensions = {{NID_basic_constraints, "critical,CA:FALSE"},
                          {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                          {NID_ext_key_usage, "serverAuth"},
                          {NID_subject_alt_name, alternativeNames},
                          {NID_subject_key_identifier, "hash"},
                          {NID_authority_key_identifier, "keyid:always"}};
    if (std::optional<std::string> problem = makeCertificate(request, server.certificate)) {
        return "Cannot make the server certificate: " + *problem;
    }
    if (std::optional<std::string> problem = pemText(server, text)) {
        return "Cannot encode the server certificate: " + *problem;
    }
    return std::nullopt;
}

} // namespace

TlsCertificates::TlsCertificates(std::filesystem::path folder, Clock clock)
    : directory(std::move(folder))
    , clock(std::move(clock)) {}

TlsCertificates::Outcome TlsCertificates::prepare(const std::string& hostName,
                                                  const std::vector<in_addr>& addresses) const {
    Outcome outcome;
    const auto failed = [&](std::string message) {
        outcome.kind = Outcome::Kind::failed;
        outcome.message = std::move(message);
        outcome.rootCertificate.reset();
        outcome.serverCertificate.reset();
        outcome.serverKey.reset();
        return std::move(outcome);
    };
    const std::time_t now = std::chrono::system_clock::to_time_t(clock());
    const std::time_t renewBy = now + std::chrono::seconds(renewalMargin).count();

    const NameSet names = wantedNames(hostName, addresses);
    if (names.empty()) {
        return failed("No address and no valid host name to put in the server certificate");
    }
    if (std::optional<std::string> problem = makeFolder(directory)) {
        return failed(*problem);
    }

    // The root: loaded, or made when there is none or the stored one cannot
    // serve. A new root is never written over one that appeared meanwhile.
    Pair root;
    bool haveRoot = false;
    for (int attempt = 0; attempt < 3 && !haveRoot; ++attempt) {
        AtomicFile::Contents stored = AtomicFile::read(rootFile(), maxFileSize, true);
        if (stored.error == 0 || stored.error == EFBIG) {
            std::optional<std::string> problem =
                stored.error == EFBIG ? std::optional<std::string>("the file is too large to be ours")
                                      : rootProblem(stored.bytes, root, renewBy);
            if (!problem) {
                haveRoot = true;
                break;
            }
            const std::filesystem::path aside =
                directory / (std::string(rootFileName) + ".unusable-" + Uuid::random().text());
            if (::rename(rootFile().c_str(), aside.c_str()) != 0) {
                return failed("Cannot set aside the unusable " + rootFile().string() + ": " +
                              AtomicFile::errorText(errno));
            }
            outcome.root = Outcome::Root::remade;
            outcome.rootProblem = *problem;
            outcome.rootSetAside = aside;
        } else if (stored.error != ENOENT) {
            return failed("Cannot read " + rootFile().string() + ": " + AtomicFile::errorText(stored.error));
        }
        std::string text;
        if (std::optional<std::string> problem = makeRoot(hostName, now, root, text)) {
            return failed(*problem);
        }
        int error = AtomicFile::write(rootFile(), text, 0600, AtomicFile::Replace::never);
        if (error == 0) {
            if (outcome.root != Outcome::Root::remade) {
                outcome.root = Outcome::Root::made;
            }
            haveRoot = true;
        } else if (error != EEXIST) {
            return failed("Cannot write " + rootFile().string() + ": " + AtomicFile::errorText(error));
        }
        // EEXIST: another process made one just now, and that one is used.
    }
    if (!haveRoot) {
        return failed("The root in " + directory.string() + " keeps changing");
    }

    // The server certificate.
    Pair server;
    std::optional<std::string> reason =
        serverProblem(serverFile(), root, hostName, names, now, renewBy, server);
    if (reason) {
        std::string text;
        if (std::optional<std::string> problem = issueServer(hostName, names, root, now, server, text)) {
            return failed(*problem);
        }
        if (int error = AtomicFile::write(serverFile(), text, 0600, AtomicFile::Replace::allowed)) {
            return failed("Cannot write " + serverFile().string() + ": " + AtomicFile::errorText(error));
        }
        outcome.serverIssued = true;
        outcome.serverReason = *reason;
    }

    outcome.kind = Outcome::Kind::ready;
    outcome.rootCertificate = std::move(root.certificate);
    outcome.serverCertificate = std::move(server.certificate);
    outcome.serverKey = std::move(server.key);
    return outcome;
}

std::string TlsCertificates::localHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

TlsCertificates::Encoding TlsCertificates::encodingForName(const std::filesystem::path& file) {
    const std::string extension = lowerCased(file.extension().string());
    return extension == ".cer" || extension == ".der" ? Encoding::der : Encoding::pem;
}

std::string TlsCertificates::encoded(X509* certificate, Encoding encoding) {
    switch (encoding) {
    case Encoding::pem: {
        OpenSsl::Memory memory(BIO_new(BIO_s_mem()));
        if (!memory || PEM_write_bio_X509(memory.get(), certificate) != 1) {
            ERR_clear_error();
            return {};
        }
        return OpenSsl::contents(memory.get());
    }
    case Encoding::der: {
        int length = i2d_X509(certificate, nullptr);
        if (length <= 0) {
            ERR_clear_error();
            return {};
        }
        std::string bytes(static_cast<std::size_t>(length), '\0');
        auto* out = reinterpret_cast<unsigned char*>(bytes.data());
        i2d_X509(certificate, &out);
        return bytes;
    }
    }
    return {};
}

std::string TlsCertificates::fingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        ERR_clear_error();
        return {};
    }
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += pair;
    }
    return text;
}

std::optional<std::string> TlsCertificates::exportCertificate(X509* certificate,
                                                              const std::filesystem::path& file) {
    const std::string bytes = encoded(certificate, encodingForName(file));
    if (bytes.empty()) {
        return std::string("the certificate could not be encoded");
    }
    if (int error = AtomicFile::write(file, bytes, 0644, AtomicFile::Replace::allowed)) {
        return AtomicFile::errorText(error);
    }
    return std::nullopt;
}

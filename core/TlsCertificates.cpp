/*
 * Keeps a root certificate authority and a server certificate it issues in one private folder, and
 * hands both out ready for use. prepare drives everything: it computes the wanted names and makes
 * the folder private. It then loads the root or makes a new one, setting an unusable one aside and
 * reading again when another process writes first. Only then does it check the stored server
 * certificate against that root, issuing and writing a new one when any check fails. Each helper
 * returns a problem text or nothing and fills the Pair it is given; the static members encode,
 * fingerprint and export certificates apart from prepare.
 */
#include "core/TlsCertificates.h"

#include "core/AtomicFile.h"
#include "core/CertificateBuilding.h"
#include "core/NetworkInterfaces.h"
#include "core/SystemCalls.h"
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

using namespace CertificateBuilding;

namespace {

using Outcome = TlsCertificates::Outcome;

// The folder and every missing parent, made 0700; an existing folder that
// others may enter is made 0700.
std::optional<std::string> makeFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        // EEXIST lets existing parents and the folder itself pass; only the last component's mode
        // is changed below.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return "Cannot create " + partial.string() + ": " + SystemCalls::errorText(errno);
        }
    }
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return "Cannot use " + folder.string() + ": " + SystemCalls::errorText(errno);
    }
    // EEXIST also lets a plain file of that name through the loop, and only this check catches it.
    if (!S_ISDIR(status.st_mode)) {
        return "Cannot use " + folder.string() + ": " + SystemCalls::errorText(ENOTDIR);
    }
    // Only the group and other bits are tested: a folder of mode 0750 is made 0700, while one of
    // 0700 or 0500 is left as it is.
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return "Cannot make " + folder.string() + " private: " + SystemCalls::errorText(errno);
    }
    return std::nullopt;
}

// Why a stored root cannot serve any more; nothing when it can.
std::optional<std::string> rootProblem(const std::string& bytes, Pair& root, std::time_t renewBy) {
    // The checks run in order (parse, CA flag, signature, remaining life), and the first one that
    // fails names the problem.
    if (std::optional<std::string> problem = readPair(bytes, root)) {
        return problem;
    }
    if (X509_check_ca(root.certificate.get()) < 1) {
        return "not a certificate authority";
    }
    // The signature is checked against the stored key, so a certificate paired with a key that did
    // not sign it is refused; the error queue is emptied so the failure does not linger on this
    // thread.
    if (X509_verify(root.certificate.get(), root.key.get()) != 1) {
        ERR_clear_error();
        return "its signature does not verify";
    }
    // renewBy is now plus renewalMargin (30 days), so a root with 20 days left is already
    // replaced.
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
    // A missing or unreadable file is a reason to issue again, not an error, so prepare never
    // fails here.
    if (stored.error == ENOENT) {
        return "none yet";
    }
    if (stored.error != 0) {
        return "the stored one could not be read (" + SystemCalls::errorText(stored.error) + ")";
    }
    if (std::optional<std::string> problem = readPair(stored.bytes, server)) {
        return "the stored one is unusable (" + *problem + ")";
    }
    X509* certificate = server.certificate.get();
    // Both the issuer name and the root key's signature must match. The name alone would accept a
    // certificate from a set-aside root, since a new root takes the same name from the same host
    // name.
    if (X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(root.certificate.get())) !=
            0 ||
        X509_verify(certificate, root.key.get()) != 1) {
        ERR_clear_error();
        return "not issued by the current root";
    }
    // The whole name set is compared, so an address that is added or removed both count as a
    // change.
    if (certifiedNames(certificate) != names || subjectCommonName(certificate) != commonName(hostName)) {
        return "addresses or host name changed";
    }
    if (!lastsBeyond(certificate, renewBy)) {
        return "near its end";
    }
    // ASN1_TIME_cmp_time_t gives -1 only for a start before now; a start at or after now (for
    // example, after the clock was set back) forces a new certificate.
    if (ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate), now) != -1) {
        return "it starts in the future";
    }
    return std::nullopt;
}

// A new root key and its self-signed certificate, and the file text of both.
std::optional<std::string> makeRoot(const std::string& hostName, std::time_t now, Pair& root,
                                    std::string& text) {
    // This clears what rootProblem's readPair left in the Pair from the root that was set aside.
    root = {};
    if (std::optional<std::string> problem = makeKey(root.key, TlsCertificates::keyBits)) {
        return "Cannot make the root key: " + *problem;
    }
    Request request;
    request.commonName = commonName(rootNamePrefix + hostName);
    request.subjectKey = root.key.get();
    request.issuerKey = root.key.get();
    // Each Days value counts 86400 seconds, so a root made now spans from 730 days ago to 7300
    // days ahead.
    request.notBefore = now - std::chrono::seconds(TlsCertificates::backdating).count();
    request.notAfter = now + std::chrono::seconds(TlsCertificates::rootLifetime).count();
    // pathlen:0 lets the root sign only end certificates such as the server's, never another
    // authority.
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
    // This clears what serverProblem's readPair left in the Pair from the stored certificate.
    server = {};
    if (std::optional<std::string> problem = makeKey(server.key, TlsCertificates::keyBits)) {
        return "Cannot make the server key: " + *problem;
    }
    std::string alternativeNames;
    for (const std::string& name : names) {
        // The names are joined with commas, so {A, B} becomes "A,B", the list form the
        // subjectAltName extension value takes.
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
    // For example, a root with 400 days left cuts the end from now plus 730 days to the root's own
    // end; a root time that cannot be read leaves the server's own bound.
    request.notAfter = std::min(end, timeOf(X509_get0_notAfter(root.certificate.get())).value_or(end));
    // CA:FALSE and serverAuth limit the certificate to a TLS server; keyid:always carries the
    // root's subject key identifier in, so a client can find its issuer by it.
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
    // Every failure path returns through this lambda. It keeps root, rootProblem and rootSetAside,
    // so a failure after a root was set aside still reports where that root went.
    const auto failed = [&](std::string message) {
        outcome.kind = Outcome::Kind::failed;
        outcome.message = std::move(message);
        outcome.rootCertificate.reset();
        outcome.serverCertificate.reset();
        outcome.serverKey.reset();
        return std::move(outcome);
    };
    // All times are whole seconds from the injected clock, so a test can move the clock forward to
    // trigger a renewal.
    const std::time_t now = std::chrono::system_clock::to_time_t(clock());
    const std::time_t renewBy = now + std::chrono::seconds(renewalMargin).count();

    const NameSet names = wantedNames(hostName, addresses);
    // No certificate is made without a name to certify.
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
    // At most three rounds. Each round keeps a stored root, writes a new one, or meets another
    // process's write (EEXIST) and goes round again to read and check that root.
    for (int attempt = 0; attempt < 3 && !haveRoot; ++attempt) {
        AtomicFile::Contents stored = AtomicFile::read(rootFile(), maxFileSize, true);
        // EFBIG counts as an unusable root and is set aside, since a file over maxFileSize cannot
        // be one of these.
        if (stored.error == 0 || stored.error == EFBIG) {
            std::optional<std::string> problem =
                stored.error == EFBIG ? std::optional<std::string>("the file is too large to be ours")
                                      : rootProblem(stored.bytes, root, renewBy);
            if (!problem) {
                haveRoot = true;
                break;
            }
            // A random suffix gives each set-aside file a name of its own, so an earlier one is
            // not renamed over.
            const std::filesystem::path aside =
                directory / (std::string(rootFileName) + ".unusable-" + Uuid::random().text());
            // The old root is renamed rather than deleted: this frees the name for the
            // Replace::never write below and keeps the old root for inspection.
            if (::rename(rootFile().c_str(), aside.c_str()) != 0) {
                return failed("Cannot set aside the unusable " + rootFile().string() + ": " +
                              SystemCalls::errorText(errno));
            }
            // remade stays set even if a later round uses another process's root; rootProblem
            // keeps the last reason.
            outcome.root = Outcome::Root::remade;
            outcome.rootProblem = *problem;
            outcome.rootSetAside = aside;
        } else if (stored.error != ENOENT) {
            return failed("Cannot read " + rootFile().string() + ": " + SystemCalls::errorText(stored.error));
        }
        std::string text;
        if (std::optional<std::string> problem = makeRoot(hostName, now, root, text)) {
            return failed(*problem);
        }
        int error = AtomicFile::write(rootFile(), text, 0600, AtomicFile::Replace::never);
        if (error == 0) {
            // A root made after one was set aside stays remade, so the caller still learns that
            // cameras need the new root.
            if (outcome.root != Outcome::Root::remade) {
                outcome.root = Outcome::Root::made;
            }
            haveRoot = true;
        } else if (error != EEXIST) {
            return failed("Cannot write " + rootFile().string() + ": " + SystemCalls::errorText(error));
        }
        // EEXIST: another process made one just now, and that one is used.
    }
    // This is reached only when the write met EEXIST in all three rounds.
    if (!haveRoot) {
        return failed("The root in " + directory.string() + " keeps changing");
    }

    // The server certificate.
    Pair server;
    // The server certificate is checked only against the root settled above, so a new root always
    // fails the issuer check and forces a new server certificate.
    std::optional<std::string> reason =
        serverProblem(serverFile(), root, hostName, names, now, renewBy, server);
    if (reason) {
        std::string text;
        if (std::optional<std::string> problem = issueServer(hostName, names, root, now, server, text)) {
            return failed(*problem);
        }
        // Replace::allowed: two processes issuing at once both write, and the folder keeps
        // whichever write lands last.
        if (int error = AtomicFile::write(serverFile(), text, 0600, AtomicFile::Replace::allowed)) {
            return failed("Cannot write " + serverFile().string() + ": " + SystemCalls::errorText(error));
        }
        outcome.serverIssued = true;
        outcome.serverReason = *reason;
    }

    outcome.kind = Outcome::Kind::ready;
    // The certificates and key are moved out only here, so an earlier return carries none of them.
    outcome.rootCertificate = std::move(root.certificate);
    outcome.serverCertificate = std::move(server.certificate);
    outcome.serverKey = std::move(server.key);
    return outcome;
}

std::string TlsCertificates::localHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte of the zeroed buffer is held back because gethostname need not terminate a name it
    // truncates; an empty name also falls back.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

TlsCertificates::Encoding TlsCertificates::encodingForName(const std::filesystem::path& file) {
    // lowerCased makes the match ignore case, so CAMERA.CER gives DER; a file with no extension
    // gives PEM.
    const std::string extension = lowerCased(file.extension().string());
    return extension == ".cer" || extension == ".der" ? Encoding::der : Encoding::pem;
}

std::string TlsCertificates::encoded(X509* certificate, Encoding encoding) {
    switch (encoding) {
    case Encoding::pem: {
        OpenSsl::Memory memory(BIO_new(BIO_s_mem()));
        // On failure an empty string is returned, which exportCertificate reports as a certificate
        // that could not be encoded.
        if (!memory || PEM_write_bio_X509(memory.get(), certificate) != 1) {
            ERR_clear_error();
            return {};
        }
        return OpenSsl::contents(memory.get());
    }
    case Encoding::der: {
        // The first i2d_X509 call, with no output, only measures. The second writes into the sized
        // string and advances `out`, which is why a separate pointer is passed.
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
    // EVP_MAX_MD_SIZE holds any digest. SHA-256 fills 32 bytes, giving 32 hex pairs and 31 colons,
    // 95 characters in all.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        ERR_clear_error();
        return {};
    }
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // Four bytes hold a colon, two hex digits and the terminator.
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
    // The file gets mode 0644, unlike the 0600 key files, because it holds only the public
    // certificate; an existing file of that name is replaced.
    if (int error = AtomicFile::write(file, bytes, 0644, AtomicFile::Replace::allowed)) {
        return SystemCalls::errorText(error);
    }
    return std::nullopt;
}

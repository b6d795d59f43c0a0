/*
 * Tests TlsCertificates, which keeps a root authority and a server certificate in a folder. Each
 * prepare(host, addresses) call makes, loads, reissues or remakes them and reports what it did in
 * an Outcome. A TestClock stands in for the time source so tests can move time between prepare
 * calls; tests built without one verify at the real current time. Certificates are checked with
 * OpenSSL's API directly and, in the reissue suite, with the openssl command too, both trusting
 * only the root as a camera would. Parameterised suites vary what changes between two prepare
 * runs, the export file name, and how the stored root file is damaged.
 */
#include "core/TlsCertificates.h"

#include "Command.h"
#include "PhotoFixtures.h"
#include "TempDirectory.h"
#include "TmpfsMount.h"

#include <arpa/inet.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Outcome = TlsCertificates::Outcome;

// Turns day counts into the seconds that timeOf and epochSeconds return; for example 730 days is
// 63,072,000 seconds.
constexpr long long secondsPerDay = 86400;
// 15 December 2026, noon UTC.
const system_clock::time_point start = sys_days{year{2026} / December / 15} + hours(12);

// Parses dotted IPv4 text into the in_addr that prepare takes; the inet_pton result is not
// checked, and every caller passes literal addresses.
in_addr address(const char* text) {
    in_addr value{};
    inet_pton(AF_INET, text, &value);
    return value;
}

// Whole seconds since the epoch, the unit both X509_VERIFY_PARAM_set_time and openssl's -attime
// take.
std::time_t epochSeconds(system_clock::time_point time) {
    return system_clock::to_time_t(time);
}

// A clock the test moves.
struct TestClock {
    // Starts at the fixed start time, so the validity bounds checked in the tests are exact
    // numbers.
    system_clock::time_point now = start;
    // The returned callable captures this, so it reads whatever now holds at each call; the
    // TestClock must outlive every TlsCertificates given the function.
    TlsCertificates::Clock function() {
        return [this] {
            return now;
        };
    }
};

// Only the permission, setuid, setgid and sticky bits (07777) are kept, so a directory and a file
// both compare to plain values such as 0700 and 0600. A failing stat is reported as a test
// failure, and the zeroed status then gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Copies the subject's common name into a 256-byte zeroed buffer; when there is no such name the
// buffer stays empty and an empty string comes back.
std::string commonNameOf(X509* certificate) {
    char buffer[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, buffer, sizeof buffer);
    return buffer;
}

// Renders the subjectAltName entries as a set of strings such as "IP:a.b.c.d" and "DNS:name", so
// tests compare names regardless of order; any other kind of entry, or an IP entry not four bytes
// long, becomes "other".
std::set<std::string> alternativeNamesOf(X509* certificate) {
    std::set<std::string> names;
    OpenSsl::Names general(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    // X509_get_ext_d2i gives null when the certificate has no such extension; the loop condition
    // then stops at once and the set stays empty.
    for (int i = 0; general && i < sk_GENERAL_NAME_num(general.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general.get(), i);
        // The ia5 member of the union is read for every entry; for IP entries it holds the raw
        // address octets and for DNS entries the name's characters, both as an ASN1_STRING.
        const auto* data = ASN1_STRING_get0_data(name->d.ia5);
        const int length = ASN1_STRING_length(name->d.ia5);
        // Only four-byte (IPv4) addresses are formatted, each octet printed in decimal and joined
        // by dots.
        if (name->type == GEN_IPADD && length == 4) {
            names.insert("IP:" + std::to_string(data[0]) + "." + std::to_string(data[1]) + "." +
                         std::to_string(data[2]) + "." + std::to_string(data[3]));
        } else if (name->type == GEN_DNS) {
            names.insert("DNS:" +
                         std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
        } else {
            names.insert("other");
        }
    }
    return names;
}

// ASN1_TIME_to_tm fills a broken-down UTC time and timegm reads it as UTC, so the result compares
// directly with epochSeconds of a system_clock time.
std::time_t timeOf(const ASN1_TIME* time) {
    struct tm parts {};
    EXPECT_EQ(ASN1_TIME_to_tm(time, &parts), 1);
    return ::timegm(&parts);
}

// X509_verify_cert of the server certificate against the root alone, as a
// camera does it: at `when`, for TLS servers, for the address it dialled.
bool verifies(X509* root, X509* server, system_clock::time_point when, const char* ip) {
    // The store holds the root alone and no untrusted chain is passed, so the server certificate
    // must be signed directly by that root.
    OpenSsl::Store store(X509_STORE_new());
    OpenSsl::StoreContext context(X509_STORE_CTX_new());
    X509_STORE_add_cert(store.get(), root);
    X509_STORE_CTX_init(context.get(), store.get(), server, nullptr);
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    // Fixing the verification time lets a test check validity at a simulated camera clock rather
    // than the machine's.
    X509_VERIFY_PARAM_set_time(parameters, epochSeconds(when));
    // Requires an IP entry in subjectAltName equal to ip; the common name does not count.
    X509_VERIFY_PARAM_set1_ip_asc(parameters, ip);
    // The server purpose requires the certificate's extended key usage to allow TLS server
    // authentication.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    return X509_verify_cert(context.get()) == 1;
}

// The same with the openssl command.
bool opensslVerifies(const fs::path& folder, X509* root, X509* server, system_clock::time_point when,
                     const char* ip) {
    // Both files are rewritten on each call inside the test's temporary folder; the .pem names
    // make exportCertificate write PEM, which openssl verify reads by default.
    const fs::path rootFile = folder / "verify-root.pem";
    const fs::path serverFile = folder / "verify-server.pem";
    // exportCertificate returns a false value on success, hence EXPECT_FALSE.
    EXPECT_FALSE(TlsCertificates::exportCertificate(root, rootFile));
    EXPECT_FALSE(TlsCertificates::exportCertificate(server, serverFile));
    CommandResult result =
        runCommand("openssl verify -CAfile " + shellQuote(rootFile) + " -purpose sslserver" + " -attime " +
                   std::to_string(epochSeconds(when)) + " -verify_ip " + ip + " " + shellQuote(serverFile));
    // Success needs both a zero exit status and openssl's ": OK" verdict in the output.
    return result.status == 0 && result.output.find(": OK") != std::string::npos;
}

// Byte-for-byte read of a file into a string.
std::string fileText(const fs::path& file) {
    const PhotoFixtures::Bytes bytes = PhotoFixtures::readFile(file);
    return {bytes.begin(), bytes.end()};
}

// Writes the string's bytes exactly, with no newline added.
void writeText(const fs::path& file, const std::string& text) {
    PhotoFixtures::writeFile(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Returns the text up to and including the first "-----END PRIVATE KEY-----\n" line; 26 is that
// line's length (5 dashes, 15 letters and spaces, 5 dashes, a newline). Used to swap one root's
// key for another's while keeping the certificate text that follows.
std::string keyBlock(const std::string& pem) {
    const std::size_t end = pem.find("-----END PRIVATE KEY-----\n");
    return pem.substr(0, end + 26);
}

} // namespace

// The first prepare creates the folder and its parent with mode 0700 and both files with 0600; a
// second instance an hour later finds and reuses both without issuing anything.
TEST(TlsCertificates, madeOnceInAPrivateFolderAndLoadedAgain) {
    TempDirectory temporary;
    const fs::path folder = temporary.path() / "share" / "pellicor";
    TestClock clock;
    TlsCertificates certificates(folder, clock.function());

    Outcome first = certificates.prepare("studio", {address("10.1.0.1")});
    ASSERT_EQ(first.kind, Outcome::Kind::ready) << first.message;
    EXPECT_EQ(first.root, Outcome::Root::made);
    EXPECT_TRUE(first.serverIssued);
    // The parent "share" is created as well, and it is private too.
    EXPECT_EQ(modeOf(temporary.path() / "share"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(certificates.rootFile()), 0600u);
    EXPECT_EQ(modeOf(certificates.serverFile()), 0600u);
    // Exactly two entries, the root and server files, so no temporary file written while creating
    // them is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
        << "no temporary file is left";

    clock.now += hours(1);
    // A fresh instance shows that the state comes from the files, not from the first object.
    Outcome again = TlsCertificates(folder, clock.function()).prepare("studio", {address("10.1.0.1")});
    ASSERT_EQ(again.kind, Outcome::Kind::ready) << again.message;
    EXPECT_EQ(again.root, Outcome::Root::loaded);
    EXPECT_FALSE(again.serverIssued) << again.serverReason;
    // Equal fingerprints mean the same certificates were read back, not remade.
    EXPECT_EQ(TlsCertificates::fingerprint(again.rootCertificate.get()),
              TlsCertificates::fingerprint(first.rootCertificate.get()));
    EXPECT_EQ(TlsCertificates::fingerprint(again.serverCertificate.get()),
              TlsCertificates::fingerprint(first.serverCertificate.get()));
    // The loaded server key must match the loaded certificate's public key.
    EXPECT_EQ(X509_check_private_key(again.serverCertificate.get(), again.serverKey.get()), 1);
}

TEST(TlsCertificates, certificatesSayWhatACameraChecks) {
    TempDirectory temporary;
    // The clock is fixed at start, so every validity bound below is an exact number.
    Outcome made = TlsCertificates(temporary.path(), [] {
                       return start;
                   }).prepare("Studio-PC", {address("10.1.0.1"), address("192.168.7.20")});
    ASSERT_EQ(made.kind, Outcome::Kind::ready) << made.message;
    X509* root = made.rootCertificate.get();
    X509* server = made.serverCertificate.get();

    // The root's common name is a fixed prefix followed by the host name as given.
    EXPECT_EQ(commonNameOf(root), "Pellicor FTP Server on Studio-PC");
    // Subject equal to issuer: the root is self-issued.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(root), X509_get_issuer_name(root)), 0);
    EXPECT_EQ(X509_check_ca(root), 1);
    EXPECT_TRUE(X509_get_key_usage(root) & KU_KEY_CERT_SIGN);
    // Both certificates start 730 days before now, so a camera whose clock lags by up to that long
    // still accepts them; the root then lasts 7300 days past now, the server certificate only 730.
    EXPECT_EQ(timeOf(X509_get0_notBefore(root)), epochSeconds(start) - 730 * secondsPerDay);
    EXPECT_EQ(timeOf(X509_get0_notAfter(root)), epochSeconds(start) + 7300 * secondsPerDay);

    // The common name keeps the host's case, while its DNS entry is lower-cased: "Studio-PC"
    // becomes "studio-pc".
    EXPECT_EQ(commonNameOf(server), "Studio-PC");
    EXPECT_EQ(alternativeNamesOf(server),
              (std::set<std::string>{"IP:10.1.0.1", "IP:192.168.7.20", "DNS:studio-pc"}));
    // 0: the server certificate cannot act as a CA.
    EXPECT_EQ(X509_check_ca(server), 0);
    EXPECT_TRUE(X509_get_extended_key_usage(server) & XKU_SSL_SERVER);
    EXPECT_EQ(timeOf(X509_get0_notBefore(server)), epochSeconds(start) - 730 * secondsPerDay);
    EXPECT_EQ(timeOf(X509_get0_notAfter(server)), epochSeconds(start) + 730 * secondsPerDay);

    // Both keys are 2048-bit RSA, and both certificates are signed with SHA-256.
    for (X509* certificate : {root, server}) {
        EXPECT_EQ(X509_get_signature_nid(certificate), NID_sha256WithRSAEncryption);
        EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(certificate)), EVP_PKEY_RSA);
        EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(certificate)), 2048);
    }
    // A camera whose clock is 23 months behind still trusts it; one 25 months behind does not.
    EXPECT_TRUE(verifies(root, server, start, "10.1.0.1"));
    // 700 days back is still after notBefore (start minus 730 days), so it passes; 760 days back
    // is 30 days before notBefore, so it fails. The second address is accepted as well as the
    // first.
    EXPECT_TRUE(verifies(root, server, start - days(700), "192.168.7.20"));
    EXPECT_FALSE(verifies(root, server, start - days(760), "10.1.0.1"));
    // An address missing from subjectAltName fails even with a valid chain and time.
    EXPECT_FALSE(verifies(root, server, start, "10.1.0.2"));
}

// One row: later is how far the clock moves before the second prepare, addresses and hostName are
// what that prepare gets, and issued says whether it must produce a new server certificate.
struct ReissueCase {
    const char* name;
    system_clock::duration later;
    std::vector<const char*> addresses;
    const char* hostName;
    bool issued;
    // Done to the folder between the two runs.
    std::function<void(const TlsCertificates&)> damage;
};

// Shown in test names and failures.
void PrintTo(const ReissueCase& row, std::ostream* out) {
    *out << row.name;
}

class TlsCertificatesReissue : public testing::TestWithParam<ReissueCase> {};

// Whatever changes, the root stays the one first made, so a camera that trusted it once keeps
// verifying the current server certificate.
TEST_P(TlsCertificatesReissue, serverCertificateFollowsItsNamesUnderTheSameRoot) {
    const ReissueCase& row = GetParam();
    TempDirectory temporary;
    TestClock clock;
    TlsCertificates certificates(temporary.path() / "pellicor", clock.function());
    // Every row starts from the same first run: host "studio" with two addresses.
    Outcome first = certificates.prepare("studio", {address("10.1.0.1"), address("10.1.0.7")});
    ASSERT_EQ(first.kind, Outcome::Kind::ready) << first.message;
    // The damage runs before the clock moves, on the files the first run wrote.
    if (row.damage) {
        row.damage(certificates);
    }

    clock.now += row.later;
    std::vector<in_addr> addresses;
    for (const char* text : row.addresses) {
        addresses.push_back(address(text));
    }
    Outcome next = certificates.prepare(row.hostName, addresses);
    ASSERT_EQ(next.kind, Outcome::Kind::ready) << next.message;
    EXPECT_EQ(next.serverIssued, row.issued) << next.serverReason;
    // In every row the root is loaded from its file, never remade.
    EXPECT_EQ(next.root, Outcome::Root::loaded);
    EXPECT_EQ(TlsCertificates::fingerprint(next.rootCertificate.get()),
              TlsCertificates::fingerprint(first.rootCertificate.get()));
    // A camera that imported the first root trusts whatever the server shows now.
    X509* root = first.rootCertificate.get();
    X509* server = next.serverCertificate.get();
    // Verification happens at the moved clock for the row's first address, through the library and
    // again through the openssl command.
    EXPECT_TRUE(verifies(root, server, clock.now, row.addresses.front()));
    EXPECT_TRUE(opensslVerifies(temporary.path(), root, server, clock.now, row.addresses.front()));
    // The common name follows a rename of the host.
    EXPECT_EQ(commonNameOf(server), row.hostName);
}

// The same names, the same set in another order, or a year later keep the certificate. A new or
// changed address, a new host name, a damaged or missing server file, or a certificate near or
// past its end gets a new one. nearItsEnd moves 701 days and leaves 29 of the 730, which already
// counts as near; aYearOn leaves 365 and does not; pastItsEnd is 70 days beyond the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsCertificatesReissue,
    testing::Values(
        ReissueCase{"unchanged", days(1), {"10.1.0.1", "10.1.0.7"}, "studio", false, {}},
        ReissueCase{"addressesInAnotherOrder", days(1), {"10.1.0.7", "10.1.0.1"}, "studio", false, {}},
        ReissueCase{"aYearOn", days(365), {"10.1.0.1", "10.1.0.7"}, "studio", false, {}},
        ReissueCase{"addressAdded", days(1), {"10.1.0.1", "10.1.0.7", "10.2.0.1"}, "studio", true, {}},
        ReissueCase{"addressChanged", days(1), {"192.168.1.20"}, "studio", true, {}},
        ReissueCase{"hostRenamed", days(1), {"10.1.0.1", "10.1.0.7"}, "darkroom", true, {}},
        ReissueCase{"nearItsEnd", days(730 - 29), {"10.1.0.1", "10.1.0.7"}, "studio", true, {}},
        ReissueCase{"pastItsEnd", days(800), {"10.1.0.1", "10.1.0.7"}, "studio", true, {}},
        ReissueCase{"serverFileCorrupt",
                    hours(1),
                    {"10.1.0.1", "10.1.0.7"},
                    "studio",
                    true,
                    [](const TlsCertificates& c) {
                        // The server file no longer parses, so prepare must issue a new one rather
                        // than fail.
                        writeText(c.serverFile(), "garbage");
                    }},
        ReissueCase{"serverFileGone",
                    hours(1),
                    {"10.1.0.1", "10.1.0.7"},
                    "studio",
                    true,
                    [](const TlsCertificates& c) {
                        // A missing server file is reissued under the existing root.
                        fs::remove(c.serverFile());
                    }}),
    [](const testing::TestParamInfo<ReissueCase>& info) { return std::string(info.param.name); });

// file is the export's name, whose extension picks the encoding; form is the matching -inform
// value given to openssl x509.
struct ExportCase {
    const char* file;
    const char* form;
};

// Shown in test names and failures.
void PrintTo(const ExportCase& row, std::ostream* out) {
    *out << row.file;
}

class TlsCertificatesExport : public testing::TestWithParam<ExportCase> {};

// The root exported to a card folder must be readable by openssl in the encoding its name implies,
// hold no private key, and have openssl's SHA-256 fingerprint equal to fingerprint().
TEST_P(TlsCertificatesExport, openSslReadsTheRootAndItsFingerprint) {
    TempDirectory temporary;
    Outcome made = TlsCertificates(temporary.path() / "pellicor").prepare("studio", {address("10.1.0.1")});
    ASSERT_EQ(made.kind, Outcome::Kind::ready) << made.message;
    X509* root = made.rootCertificate.get();
    const fs::path file = temporary.path() / "card" / GetParam().file;
    fs::create_directories(file.parent_path());

    EXPECT_FALSE(TlsCertificates::exportCertificate(root, file));
    // The file holds exactly what encoded() yields for the encoding chosen from the name.
    EXPECT_EQ(fileText(file), TlsCertificates::encoded(root, TlsCertificates::encodingForName(file)));
    // No "PRIVATE" text anywhere: only the certificate is written out.
    EXPECT_EQ(fileText(file).find("PRIVATE"), std::string::npos);
    CommandResult read = runCommand("openssl x509 -inform " + std::string(GetParam().form) + " -in " +
                                    shellQuote(file) + " -noout -subject -fingerprint -sha256");
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_NE(read.output.find("CN = Pellicor FTP Server on studio"), std::string::npos) << read.output;
    const std::string fingerprint = TlsCertificates::fingerprint(root);
    // 32 SHA-256 bytes, each as two hex digits, with a colon between bytes: 32 × 2 + 31 = 95
    // characters, the form openssl prints after "Fingerprint=".
    EXPECT_EQ(fingerprint.size(), 32u * 3 - 1);
    // The newline after the fingerprint makes this an exact match, not a prefix match.
    EXPECT_NE(read.output.find("Fingerprint=" + fingerprint + "\n"), std::string::npos)
        << read.output << "\nours: " << fingerprint;
}

// Names are form plus index, giving PEM0, PEM1 and DER2, because the file names contain dots that
// test names may not; CAMERA.CER checks that an upper-case extension still selects DER.
INSTANTIATE_TEST_SUITE_P(Cases, TlsCertificatesExport,
                         testing::Values(ExportCase{"camera.pem", "PEM"}, ExportCase{"camera.crt", "PEM"},
                                         ExportCase{"CAMERA.CER", "DER"}),
                         [](const testing::TestParamInfo<ExportCase>& info) {
                             return std::string(info.param.form) + std::to_string(info.index);
                         });

// name labels the row; damage computes the text written over the stored root file.
struct CorruptRootCase {
    const char* name;
    // The stored root file's new text, from its old text, another root's and
    // the server file's beside it.
    std::function<std::string(const std::string& old, const std::string& other, const std::string& server)>
        damage;
};

// Shown in test names and failures.
void PrintTo(const CorruptRootCase& row, std::ostream* out) {
    *out << row.name;
}

class TlsCertificatesCorruptRoot : public testing::TestWithParam<CorruptRootCase> {};

// A damaged root file is kept at rootSetAside with its text unchanged, a new root is made and
// reported with a non-empty rootProblem, and the server certificate is reissued under the new
// root.
TEST_P(TlsCertificatesCorruptRoot, isSetAsideMadeAgainAndReported) {
    TempDirectory temporary;
    TlsCertificates certificates(temporary.path() / "pellicor");
    // A second, independent folder supplies another root's key for the keyOfAnotherRoot row.
    TlsCertificates other(temporary.path() / "other");
    Outcome first = certificates.prepare("studio", {address("10.1.0.1")});
    ASSERT_EQ(first.kind, Outcome::Kind::ready) << first.message;
    ASSERT_EQ(other.prepare("studio", {address("10.1.0.1")}).kind, Outcome::Kind::ready);
    // Each row gets the stored root text, the other root's text and the server file's text.
    const std::string damaged = GetParam().damage(
        fileText(certificates.rootFile()), fileText(other.rootFile()), fileText(certificates.serverFile()));
    writeText(certificates.rootFile(), damaged);

    Outcome next = certificates.prepare("studio", {address("10.1.0.1")});
    ASSERT_EQ(next.kind, Outcome::Kind::ready) << next.message;
    EXPECT_EQ(next.root, Outcome::Root::remade);
    EXPECT_FALSE(next.rootProblem.empty());
    EXPECT_EQ(fileText(next.rootSetAside), damaged) << "the old file is kept";
    EXPECT_NE(TlsCertificates::fingerprint(next.rootCertificate.get()),
              TlsCertificates::fingerprint(first.rootCertificate.get()));
    EXPECT_TRUE(next.serverIssued);
    // These instances have no test clock, so verification uses the real time.
    EXPECT_TRUE(
        verifies(next.rootCertificate.get(), next.serverCertificate.get(), system_clock::now(), "10.1.0.1"));
    // The new root file is private again.
    EXPECT_EQ(modeOf(certificates.rootFile()), 0600u);
}

// garbage and empty do not parse; cutShort keeps the first half of the text; keyOfAnotherRoot
// pairs another root's private key with this root's certificate; notAnAuthority puts the server's
// key and non-CA certificate where the root belongs.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsCertificatesCorruptRoot,
    testing::Values(CorruptRootCase{"garbage",
                                    [](auto&, auto&, auto&) {
                                        return std::string("not a key\n");
                                    }},
                    CorruptRootCase{"empty",
                                    [](auto&, auto&, auto&) {
                                        return std::string();
                                    }},
                    CorruptRootCase{"cutShort",
                                    [](const std::string& old, auto&, auto&) {
                                        return old.substr(0, old.size() / 2);
                                    }},
                    CorruptRootCase{"keyOfAnotherRoot",
                                    [](const std::string& old, const std::string& other, auto&) {
                                        // The other root's key block replaces ours, and the rest
                                        // of our file from just past our key block stays, so key
                                        // and certificate no longer match; this relies on the root
                                        // file starting with its key block.
                                        return keyBlock(other) + old.substr(keyBlock(old).size());
                                    }},
                    CorruptRootCase{"notAnAuthority",
                                    [](auto&, auto&, const std::string& server) {
                                        return server;
                                    }}),
    [](const testing::TestParamInfo<CorruptRootCase>& info) { return std::string(info.param.name); });

// A root path that exists but cannot be read as a file is an error, not damage: nothing is set
// aside or made, and the directory stays.
TEST(TlsCertificates, unreadableRootIsAnErrorAndNothingIsReplaced) {
    TempDirectory temporary;
    TlsCertificates certificates(temporary.path());
    fs::create_directory(certificates.rootFile());

    Outcome outcome = certificates.prepare("studio", {address("10.1.0.1")});
    EXPECT_EQ(outcome.kind, Outcome::Kind::failed);
    // The message carries the system's error text for reading a directory.
    EXPECT_NE(outcome.message.find("Is a directory"), std::string::npos) << outcome.message;
    EXPECT_FALSE(outcome.rootCertificate);
    EXPECT_TRUE(fs::is_directory(certificates.rootFile()));
}

TEST(TlsCertificates, readOnlyFolderIsAnError) {
    // A 1 MiB (1 << 20 bytes) tmpfs remounted read-only, so creating the folder fails.
    TmpfsMount mount(1 << 20);
    mount.remountReadOnly();
    Outcome outcome = TlsCertificates(mount.path() / "pellicor").prepare("studio", {address("10.1.0.1")});
    EXPECT_EQ(outcome.kind, Outcome::Kind::failed);
    EXPECT_NE(outcome.message.find("Read-only file system"), std::string::npos) << outcome.message;
}

// A host name with spaces and no address leaves nothing to name the server by, so prepare fails; a
// valid host name alone is enough and yields a single DNS entry.
TEST(TlsCertificates, needsAnAddressOrAHostName) {
    TempDirectory temporary;
    Outcome none = TlsCertificates(temporary.path()).prepare("not a host name", {});
    EXPECT_EQ(none.kind, Outcome::Kind::failed);
    Outcome hostOnly = TlsCertificates(temporary.path()).prepare("studio.local", {});
    ASSERT_EQ(hostOnly.kind, Outcome::Kind::ready) << hostOnly.message;
    EXPECT_EQ(alternativeNamesOf(hostOnly.serverCertificate.get()),
              std::set<std::string>{"DNS:studio.local"});
}

// Receiving 1 GiB on loopback through TlsStream beside a plain socket, both
// into a 256 KiB buffer as an upload's receive loop reads. The sender is an
// OpenSSL client in this process that writes 256 KiB at a time (encrypted
// into memory first, then sent whole). Besides the
// wall-clock speed, each run counts the CPU seconds of the receiving thread
// (receiverCpu) and of the sending one (senderCpu): on a busy machine the
// receiver's CPU time is the steadier measure of what TLS costs the server.
// Compare ciphers, versions, the record layer's options (read-ahead, a larger
// read buffer, the connection's own socket buffer, kernel TLS where the
// kernel has its tls module) and OpenSSL's own blocking SSL_read with
// read-ahead, which TlsStream's poll-based waits replace. The
// toFile runs also write what arrives to an unnamed file in /var/tmp and
// flush it at the end, as an upload does (without the check and the rename).
//
//   build/default/bench/TlsStreamBench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// Not run by ctest.
#include "core/FileDescriptor.h"
#include "core/TlsCertificates.h"
#include "core/TlsContext.h"
#include "core/TlsStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t total = std::size_t{1} << 30;
constexpr std::size_t receiveBuffer = 262'144;
constexpr std::size_t sendBuffer = 262'144;

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Variant {
    const char* name;
    int version = 0;              // 0: plain TCP
    const char* cipher = nullptr; // the one cipher the client offers
    TlsContext::Options options;
    bool opensslBlockingRead = false; // SSL_read on the blocking socket instead of TlsStream
    bool toFile = false;              // write what arrives to a file in /var/tmp, fsync at the end
};

bool kernelHasTls() {
    std::ifstream available("/proc/sys/net/ipv4/tcp_available_ulp");
    std::string names;
    std::getline(available, names);
    return names.find("tls") != std::string::npos;
}

// The server's certificate, made once in a folder removed at exit.
struct Identity {
    std::filesystem::path folder;
    TlsCertificates::Outcome made;

    Identity() {
        std::string pattern = std::filesystem::temp_directory_path() / "pellicor-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
        made = TlsCertificates(folder).prepare("localhost", {in_addr{htonl(INADDR_LOOPBACK)}});
        if (made.kind != TlsCertificates::Outcome::Kind::ready) {
            throw std::runtime_error(made.message);
        }
    }
    ~Identity() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Identity& identity() {
    static Identity instance;
    return instance;
}

struct Pair {
    FileDescriptor sender;
    FileDescriptor receiver;
};

Pair connectedPair() {
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener.get(), 1);
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    Pair pair;
    pair.sender.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(pair.sender.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect failed");
    }
    pair.receiver.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    timeval limit{20, 0};
    ::setsockopt(pair.receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(pair.receiver.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return pair;
}

bool sendAllPlain(int socket, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Sends `total` bytes, in TLS when `version` is not 0; its CPU seconds in `cpu`.
void sendAll(int socket, const Variant& variant, double& cpu) {
    const double started = threadCpuSeconds();
    std::vector<char> block(sendBuffer, 'x');
    if (variant.version == 0) {
        for (std::size_t sent = 0; sent < total;) {
            ssize_t n = ::send(socket, block.data(), block.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(socket, SHUT_WR);
    } else {
        OpenSsl::Context context(SSL_CTX_new(TLS_client_method()));
        SSL_CTX_set_min_proto_version(context.get(), variant.version);
        SSL_CTX_set_max_proto_version(context.get(), variant.version);
        if (variant.version == TLS1_3_VERSION) {
            SSL_CTX_set_ciphersuites(context.get(), variant.cipher);
        } else {
            SSL_CTX_set_cipher_list(context.get(), variant.cipher);
        }
        OpenSsl::Connection ssl(SSL_new(context.get()));
        SSL_set_fd(ssl.get(), socket);
        if (SSL_connect(ssl.get()) == 1) {
            // After the handshake the records go into memory and out in
            // large sends, so that the sender's system calls (one per 16 KiB
            // record otherwise) do not set the pace: a camera's TCP stack
            // coalesces what it sends in much the same way.
            BIO* records = BIO_new(BIO_s_mem());
            SSL_set0_wbio(ssl.get(), records);
            const auto flush = [&] {
                char* data = nullptr;
                const long length = BIO_get_mem_data(records, &data);
                const bool sent = length <= 0 || sendAllPlain(socket, data, static_cast<std::size_t>(length));
                BIO_reset(records);
                return sent;
            };
            for (std::size_t sent = 0; sent < total; sent += block.size()) {
                if (SSL_write(ssl.get(), block.data(), static_cast<int>(block.size())) <= 0 || !flush()) {
                    break;
                }
            }
            SSL_shutdown(ssl.get());
            flush();
        }
    }
    cpu = threadCpuSeconds() - started;
}

// Receives until the end; the bytes received, and what the cipher was.
std::size_t receiveAll(int socket, const Variant& variant, const TlsContext* context, std::string& cipher,
                       int file) {
    std::vector<char> buffer(receiveBuffer);
    std::size_t received = 0;
    const auto keep = [&](std::size_t length) {
        received += length;
        if (file >= 0 && ::write(file, buffer.data(), length) != static_cast<ssize_t>(length)) {
            throw std::runtime_error("write failed");
        }
    };
    if (variant.version == 0) {
        for (;;) {
            ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                return received;
            }
            keep(static_cast<std::size_t>(n));
        }
    }
    if (variant.opensslBlockingRead) {
        OpenSsl::Connection ssl(SSL_new(context->get()));
        SSL_set_fd(ssl.get(), socket);
        if (SSL_accept(ssl.get()) != 1) {
            return 0;
        }
        cipher = SSL_get_cipher_name(ssl.get());
        for (;;) {
            std::size_t n = 0;
            if (SSL_read_ex(ssl.get(), buffer.data(), buffer.size(), &n) != 1) {
                return received;
            }
            keep(n);
        }
    }
    TlsStream stream(*context, socket);
    if (stream.handshake(TlsStream::Clock::now() + std::chrono::seconds(20)) != TlsStream::Handshake::done) {
        return 0;
    }
    cipher = stream.details().cipher;
    for (;;) {
        TlsStream::Read read = stream.read(buffer.data(), buffer.size());
        if (read.kind != TlsStream::Read::Kind::data) {
            return received;
        }
        keep(read.size);
    }
}

void receive(benchmark::State& state, const Variant& variant) {
    std::shared_ptr<const TlsContext> context;
    if (variant.version != 0) {
        if (variant.options.kernelTls && !kernelHasTls()) {
            state.SkipWithError("the kernel has no tls module");
            return;
        }
        const TlsCertificates::Outcome& made = identity().made;
        context =
            TlsContext::create(made.serverCertificate.get(), made.serverKey.get(), variant.options).context;
    }
    double receiverCpu = 0;
    double senderCpu = 0;
    for (auto _ : state) {
        Pair pair = connectedPair();
        double cpu = 0;
        std::thread sender([&] { sendAll(pair.sender.get(), variant, cpu); });
        const double started = threadCpuSeconds();
        std::string cipher;
        FileDescriptor file;
        if (variant.toFile) {
            file.reset(::open("/var/tmp", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        }
        const std::size_t received =
            receiveAll(pair.receiver.get(), variant, context.get(), cipher, file.get());
        if (file) {
            ::fsync(file.get());
        }
        receiverCpu += threadCpuSeconds() - started;
        sender.join();
        senderCpu += cpu;
        if (received != total) {
            state.SkipWithError(("received " + std::to_string(received) + " bytes").c_str());
            return;
        }
        state.SetLabel(cipher);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["receiverCpu"] = benchmark::Counter(receiverCpu, benchmark::Counter::kAvgIterations);
    state.counters["senderCpu"] = benchmark::Counter(senderCpu, benchmark::Counter::kAvgIterations);
}

TlsContext::Options options(bool readAhead, std::size_t readBufferLength, bool kernelTls = false,
                            std::size_t socketBufferLength = 0) {
    TlsContext::Options options;
    options.socketBufferLength = socketBufferLength;
    options.readAhead = readAhead;
    options.readBufferLength = readBufferLength;
    options.kernelTls = kernelTls;
    return options;
}

const std::vector<Variant>& variants() {
    static const std::vector<Variant> all{
        {"plain", 0, nullptr, TlsContext::Options()},
        {"tls13/AES256GCM/defaults", TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", TlsContext::Options()},
        {"tls13/AES256GCM/opensslDefaults", TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", options(false, 0)},
        {"tls13/AES256GCM/readAhead", TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", options(true, 0)},
        {"tls13/AES256GCM/readAhead+64KiB", TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", options(true, 65'536)},
        {"tls13/AES256GCM/readAhead+256KiB", TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384",
         options(true, 262'144)},
        {"tls13/AES256GCM/readAhead+1MiB", TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384",
         options(true, 1'048'576)},
        {"tls13/AES256GCM/readAhead+socketBuffer", TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384",
         options(true, 0, false, 262'144)},
        {"tls13/AES256GCM/opensslBlockingRead", TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384",
         options(true, 262'144), true},
        {"tls13/AES128GCM/defaults", TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", TlsContext::Options()},
        {"tls13/CHACHA20/defaults", TLS1_3_VERSION, "TLS_CHACHA20_POLY1305_SHA256", TlsContext::Options()},
        {"tls12/AES256GCM/defaults", TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384", TlsContext::Options()},
        {"tls12/AES128GCM/defaults", TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", TlsContext::Options()},
        {"plain/toFile", 0, nullptr, TlsContext::Options(), false, true},
        {"tls13/AES256GCM/defaults/toFile", TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", TlsContext::Options(),
         false, true},
        {"tls12/AES256GCM/kernelTls", TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384",
         options(true, 262'144, true)},
    };
    return all;
}

const int registered = [] {
    for (const Variant& variant : variants()) {
        benchmark::RegisterBenchmark(variant.name, receive, variant)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();

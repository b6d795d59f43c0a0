/*
 * Adds OpenSSL references for second owners and turns the calling thread's error queue into one
 * message. share() raises the count before wrapping, so each owner's free drops only its own
 * reference.
 */
#include "core/OpenSsl.h"

#include <openssl/err.h>

namespace OpenSsl {

Certificate share(X509* certificate) {
    if (certificate != nullptr) {
        X509_up_ref(certificate);
    }
    return Certificate(certificate);
}

Key share(EVP_PKEY* key) {
    if (key != nullptr) {
        EVP_PKEY_up_ref(key);
    }
    return Key(key);
}

std::string errorText(std::string_view fallback) {
    std::string text;
    // A code of 0 means the queue is empty. Every code read is removed, so the queue ends up
    // drained even when a duplicate part is skipped below.
    while (unsigned long code = ERR_get_error()) {
        const char* reason = ERR_reason_error_string(code);
        std::string part = reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(code));
        // One failure often leaves the same reason at several levels.
        if (text.find(part) != std::string::npos) {
            continue;
        }
        if (!text.empty()) {
            text += ": ";
        }
        text += part;
    }
    return text.empty() ? std::string(fallback) : text;
}

std::string contents(BIO* memory) {
    char* data = nullptr;
    long length = BIO_get_mem_data(memory, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

} // namespace OpenSsl

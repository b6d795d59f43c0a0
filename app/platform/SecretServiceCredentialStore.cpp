#include "SecretServiceCredentialStore.h"

#include "Log.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

// Named after the application id; the attributes find the one item.
const SecretSchema passwordSchema = {
    "org.pellicor.FTPServer",
    SECRET_SCHEMA_NONE,
    {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

constexpr const char* accountName = "camera-password";
constexpr const char* itemLabel = "Pellicor FTP Server camera password";

struct CancellableUnref {
    void operator()(GCancellable* cancellable) const { g_object_unref(cancellable); }
};

// Cancels one synchronous libsecret call that outlasts its limit: a watchdog
// thread waits for the limit or for the guard to go, whichever comes first.
class CallDeadline {
public:
    explicit CallDeadline(std::chrono::seconds limit)
        : cancellable(g_cancellable_new())
        , watchdog([this, limit](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wakeUp;
            std::unique_lock lock(mutex);
            wakeUp.wait_for(lock, stop, limit, [] { return false; });
            if (!stop.stop_requested()) {
                g_cancellable_cancel(cancellable.get());
            }
        }) {}

    ~CallDeadline() {
        watchdog.request_stop();
        watchdog.join();
    }

    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* get() const { return cancellable.get(); }

private:
    std::unique_ptr<GCancellable, CancellableUnref> cancellable;
    std::jthread watchdog;
};

QString takeMessage(GError* error) {
    QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

} // namespace

std::optional<QString> SecretServiceCredentialStore::readPassword() {
    if (memoryOnly) {
        return memoryOnly;
    }
    GError* error = nullptr;
    gchar* found = nullptr;
    {
        CallDeadline deadline(callLimit);
        found = secret_password_lookup_sync(&passwordSchema, deadline.get(), &error, "account", accountName,
                                            nullptr);
    }
    if (error != nullptr) {
        reportUnavailable(takeMessage(error));
        return std::nullopt;
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    QString password = QString::fromUtf8(found);
    secret_password_free(found);
    return password;
}

bool SecretServiceCredentialStore::writePassword(const QString& password) {
    GError* error = nullptr;
    gboolean stored = FALSE;
    {
        QByteArray utf8 = password.toUtf8();
        CallDeadline deadline(callLimit);
        stored = secret_password_store_sync(&passwordSchema, SECRET_COLLECTION_DEFAULT, itemLabel,
                                            utf8.constData(), deadline.get(), &error, "account", accountName,
                                            nullptr);
    }
    if (stored && error == nullptr) {
        memoryOnly.reset();
        return true;
    }
    reportUnavailable(error != nullptr ? takeMessage(error) : QStringLiteral("the item was not stored"));
    memoryOnly = password;
    return false;
}

void SecretServiceCredentialStore::reportUnavailable(const QString& reason) {
    if (unavailableReported) {
        return;
    }
    unavailableReported = true;
    Logger("app").error(
        "Secret Service unavailable, the camera password is kept in memory for this run only: %s",
        qUtf8Printable(reason));
}

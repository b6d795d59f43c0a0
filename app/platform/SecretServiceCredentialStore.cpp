#include "SecretServiceCredentialStore.h"

#include <QTimer>

#include <libsecret/secret.h>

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

QString takeMessage(GError* error) {
    QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

} // namespace

// One asynchronous call: its cancellable, its time limit and its answer.
// GLib calls each step's callback exactly once, also after a cancel, so the
// last step deletes the call. The answer goes at most once: at the limit,
// or when the call ends, and never once the store is gone.
class SecretServiceCredentialStore::Call {
public:
    using Answer = std::function<void(Call&, GObject*, GAsyncResult*)>;

    Call(SecretServiceCredentialStore& store, std::function<void()> timedOut)
        : store(&store)
        , cancellable(g_cancellable_new()) {
        store.calls.insert(this);
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [this, timedOut = std::move(timedOut)] {
            if (answer()) {
                timedOut();
            }
            g_cancellable_cancel(cancellable);
        });
        deadline.start(store.callLimit);
    }

    ~Call() {
        if (store != nullptr) {
            store->calls.erase(this);
        }
        g_object_unref(cancellable);
    }

    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    GCancellable* cancellableObject() const { return cancellable; }

    // True the first time, while the store is there: the caller may answer.
    bool answer() {
        deadline.stop();
        bool first = !answered && store != nullptr;
        answered = true;
        return first;
    }

    // The store goes: no answer, and the service call stops.
    void abandon() {
        store = nullptr;
        deadline.stop();
        g_cancellable_cancel(cancellable);
    }

    // A GAsyncReadyCallback for a step; `then` runs with this call.
    static void step(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        Answer then = std::move(call->next);
        then(*call, source, result);
    }

    Answer next;

private:
    SecretServiceCredentialStore* store;
    GCancellable* cancellable;
    QTimer deadline;
    bool answered = false;
};

SecretServiceCredentialStore::SecretServiceCredentialStore(std::chrono::milliseconds callLimit)
    : callLimit(callLimit) {}

SecretServiceCredentialStore::~SecretServiceCredentialStore() {
    for (Call* call : calls) {
        call->abandon();
    }
}

void SecretServiceCredentialStore::readPassword(ReadDone done) {
    const QString limit = QStringLiteral("no answer within %1 ms").arg(callLimit.count());
    auto* call = new Call(*this, [done, limit] { done({Read::Kind::failed, {}, limit}); });
    auto fail = [done](Call& call, GError* error) {
        QString reason = takeMessage(error);
        if (call.answer()) {
            done({Read::Kind::failed, {}, reason});
        }
        delete &call;
    };

    call->next = [done, fail](Call& call, GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        SecretService* service = secret_service_get_finish(result, &error);
        if (service == nullptr) {
            fail(call, error);
            return;
        }
        call.next = [done, fail](Call& call, GObject* source, GAsyncResult* result) {
            GError* error = nullptr;
            GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
            if (error != nullptr) {
                fail(call, error);
                return;
            }
            Read read{Read::Kind::noItem, {}, {}};
            if (items != nullptr) {
                auto* item = static_cast<SecretItem*>(items->data);
                SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
                const gchar* text = value != nullptr ? secret_value_get_text(value) : nullptr;
                if (text != nullptr) {
                    read = {Read::Kind::found, QString::fromUtf8(text), {}};
                } else if (value != nullptr) {
                    read = {Read::Kind::failed, {}, QStringLiteral("the stored secret is not text")};
                } else {
                    read = {Read::Kind::locked, {}, QStringLiteral("the item stays locked")};
                }
                if (value != nullptr) {
                    secret_value_unref(value);
                }
            }
            g_list_free_full(items, g_object_unref);
            if (call.answer()) {
                done(read);
            }
            delete &call;
        };
        GHashTable* attributes = secret_attributes_build(&passwordSchema, "account", accountName, nullptr);
        // Unlocking raises the keyring's prompt where the item is locked.
        secret_service_search(
            service, &passwordSchema, attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
            call.cancellableObject(), &Call::step, &call);
        g_hash_table_unref(attributes);
        g_object_unref(service);
    };
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, call->cancellableObject(), &Call::step, call);
}

void SecretServiceCredentialStore::writePassword(const QString& password, WriteDone done) {
    const QString limit = QStringLiteral("no answer within %1 ms").arg(callLimit.count());
    auto* call = new Call(*this, [done, limit] { done(false, limit); });
    call->next = [done](Call& call, GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        gboolean stored = secret_password_store_finish(result, &error);
        QString reason;
        if (error != nullptr) {
            reason = takeMessage(error);
        } else if (!stored) {
            reason = QStringLiteral("the item was not stored");
        }
        if (call.answer()) {
            done(reason.isEmpty(), reason);
        }
        delete &call;
    };
    const QByteArray utf8 = password.toUtf8();
    secret_password_store(&passwordSchema, SECRET_COLLECTION_DEFAULT, itemLabel, utf8.constData(),
                          call->cancellableObject(), &Call::step, call, "account", accountName, nullptr);
}

#include "app/platform/SecretServiceCredentialStore.h"

#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
constexpr const char* promptInterface = "org.freedesktop.Secret.Prompt";

QString takeMessage(GError* error) {
    QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

} // namespace

// One asynchronous call: its cancellable, its time limit, the signals it
// waits for and its answer. GLib calls each step's callback exactly once,
// also after a cancel, so the last step deletes the call; a call that waits
// for a signal instead (the user's answer to a prompt) is deleted when the
// signal comes, or when the store goes. The answer goes at most once: at the
// limit, or when the call ends, and never once the store is gone.
class SecretServiceCredentialStore::Call {
public:
    using Answer = std::function<void(Call&, GObject*, GAsyncResult*)>;
    using Signal = std::function<void(Call&, const gchar* member, GVariant* parameters)>;

    // `cancelAtLimit` false: the call may raise a prompt inside libsecret,
    // which a cancel would dismiss; at the limit it is only answered.
    Call(SecretServiceCredentialStore& store, std::function<void()> timedOut, bool cancelAtLimit = true)
        : store(&store)
        , cancellable(g_cancellable_new())
        , cancelAtLimit(cancelAtLimit) {
        store.calls.insert(this);
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [this, timedOut = std::move(timedOut)] {
            if (answer()) {
                timedOut();
            }
            if (this->cancelAtLimit) {
                g_cancellable_cancel(cancellable);
            }
        });
        deadline.start(store.callLimit);
    }

    ~Call() {
        if (store != nullptr) {
            store->calls.erase(this);
        }
        stopListening();
        if (service != nullptr) {
            g_object_unref(service);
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

    int limitMs() const { return store != nullptr ? static_cast<int>(store->callLimit.count()) : 0; }

    // The user has the word now: no limit until the prompt is answered.
    void waitForUser() {
        deadline.stop();
        waitingForUser = true;
    }

    // The prompt is answered: what follows waits on the service alone again.
    void limitAgain() {
        waitingForUser = false;
        if (store != nullptr && !answered) {
            deadline.start(store->callLimit);
        }
    }

    // The store goes: no answer, and the calls to the service stop; a
    // prompt that shows is left to the user.
    void abandon() {
        store = nullptr;
        deadline.stop();
        if (listening() && !stepInFlight) {
            delete this;
            return;
        }
        if (cancelAtLimit) {
            g_cancellable_cancel(cancellable);
        }
    }

    // Runs `then` for each signal of `member` on `interface` that the service
    // (`sender`) sends from `path`, and when the bus says the service is gone.
    void listen(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                const gchar* member, Signal then) {
        stopListening();
        connection = G_DBUS_CONNECTION(g_object_ref(bus));
        onSignal = std::move(then);
        subscriptions.push_back(g_dbus_connection_signal_subscribe(connection, sender, interface, member,
                                                                   path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                   &Call::signal, this, nullptr));
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", sender, G_DBUS_SIGNAL_FLAGS_NONE, &Call::signal, this, nullptr));
    }

    void stopListening() {
        for (guint subscription : subscriptions) {
            g_dbus_connection_signal_unsubscribe(connection, subscription);
        }
        subscriptions.clear();
        if (connection != nullptr) {
            g_object_unref(connection);
            connection = nullptr;
        }
    }

    bool listening() const { return !subscriptions.empty(); }

    // A GAsyncReadyCallback for a step; `then` runs with this call.
    static void step(GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        call->stepInFlight = false;
        Answer then = std::move(call->next);
        then(*call, source, result);
    }

    // Starts a step: `start` gets the callback and its data.
    template <typename Start> void run(Answer then, Start start) {
        next = std::move(then);
        stepInFlight = true;
        start(&Call::step, this);
    }

    SecretService* service = nullptr; // held while the call needs it
    bool waitingForUser = false;

private:
    static void signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                       GVariant* parameters, gpointer data) {
        auto* call = static_cast<Call*>(data);
        Signal then = call->onSignal; // the handler may stop listening
        then(*call, member, parameters);
    }

    SecretServiceCredentialStore* store;
    GCancellable* cancellable;
    bool cancelAtLimit;
    QTimer deadline;
    bool answered = false;
    bool stepInFlight = false;
    Answer next;
    GDBusConnection* connection = nullptr;
    std::vector<guint> subscriptions;
    Signal onSignal;
};

SecretServiceCredentialStore::SecretServiceCredentialStore(std::chrono::milliseconds callLimit)
    : callLimit(callLimit) {}

SecretServiceCredentialStore::~SecretServiceCredentialStore() {
    const std::set<Call*> inFlight = calls;
    calls.clear();
    for (Call* call : inFlight) {
        call->abandon();
    }
}

// The steps of one read; each ends the call or starts the next step.
struct SecretServiceCredentialStore::ReadSteps {
    CredentialStore::ReadDone done;
    CredentialStore::Prompted prompted;

    void finish(Call& call, const Read& read) const {
        if (call.answer()) {
            done(read);
        }
        delete &call;
    }

    void fail(Call& call, GError* error) const { finish(call, {Read::Kind::failed, {}, takeMessage(error)}); }

    void search(Call& call, bool unlockTried) const {
        GHashTable* attributes = secret_attributes_build(&passwordSchema, "account", accountName, nullptr);
        // Never SECRET_SEARCH_UNLOCK: libsecret dismisses its prompt when the call is cancelled.
        call.run(
            [steps = *this, unlockTried](Call& call, GObject* source, GAsyncResult* result) {
                GError* error = nullptr;
                GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
                if (error != nullptr) {
                    steps.fail(call, error);
                    return;
                }
                steps.found(call, items, unlockTried);
            },
            [&](GAsyncReadyCallback callback, gpointer data) {
                secret_service_search(call.service, &passwordSchema, attributes, SECRET_SEARCH_LOAD_SECRETS,
                                      call.cancellableObject(), callback, data);
            });
        g_hash_table_unref(attributes);
    }

    void found(Call& call, GList* items, bool unlockTried) const {
        if (items == nullptr) {
            finish(call, {Read::Kind::noItem, {}, {}});
            return;
        }
        auto* item = static_cast<SecretItem*>(items->data);
        if (secret_item_get_locked(item)) {
            const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
            g_list_free_full(items, g_object_unref);
            if (unlockTried) {
                finish(call, {Read::Kind::locked, {}, QStringLiteral("the item stays locked")});
            } else {
                unlock(call, path);
            }
            return;
        }
        SecretValue* value = secret_item_get_secret(item);
        const gchar* text = value != nullptr ? secret_value_get_text(value) : nullptr;
        Read read = text != nullptr ? Read{Read::Kind::found, QString::fromUtf8(text), {}}
                    : value != nullptr
                        ? Read{Read::Kind::failed, {}, QStringLiteral("the stored secret is not text")}
                        : Read{Read::Kind::failed, {}, QStringLiteral("the secret was not loaded")};
        if (value != nullptr) {
            secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
        finish(call, read);
    }

    // Unlock answers with what it unlocked at once, or with a prompt to show.
    void unlock(Call& call, const std::string& itemPath) const {
        const gchar* paths[] = {itemPath.c_str(), nullptr};
        call.run(
            [steps = *this](Call& call, GObject* source, GAsyncResult* result) {
                GError* error = nullptr;
                GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
                if (reply == nullptr) {
                    steps.fail(call, error);
                    return;
                }
                const gchar* prompt = nullptr;
                g_variant_get(reply, "(@ao&o)", nullptr, &prompt);
                const std::string promptPath = prompt;
                g_variant_unref(reply);
                if (promptPath == "/") {
                    steps.search(call, true);
                } else {
                    steps.showPrompt(call, promptPath);
                }
            },
            [&](GAsyncReadyCallback callback, gpointer data) {
                g_dbus_proxy_call(G_DBUS_PROXY(call.service), "Unlock", g_variant_new("(^ao)", paths),
                                  G_DBUS_CALL_FLAGS_NONE, call.limitMs(), call.cancellableObject(), callback,
                                  data);
            });
    }

    // Shows the prompt and waits for its Completed signal, for as long as
    // the user takes. The signal may come before Prompt's own reply.
    void showPrompt(Call& call, const std::string& promptPath) const {
        GDBusProxy* proxy = G_DBUS_PROXY(call.service);
        gchar* owner = g_dbus_proxy_get_name_owner(proxy);
        if (owner == nullptr) {
            finish(call, {Read::Kind::failed, {}, QStringLiteral("the Secret Service went away")});
            return;
        }
        auto completed = std::make_shared<std::optional<bool>>(); // dismissed, once it came
        auto gone = std::make_shared<bool>(false);
        call.listen(g_dbus_proxy_get_connection(proxy), owner, promptPath.c_str(), promptInterface,
                    "Completed",
                    [steps = *this, completed, gone](Call& call, const gchar* member, GVariant* parameters) {
                        if (g_strcmp0(member, "Completed") == 0) {
                            gboolean dismissed = TRUE;
                            g_variant_get(parameters, "(bv)", &dismissed, nullptr);
                            *completed = dismissed != FALSE;
                        } else {
                            const gchar* newOwner = "";
                            g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
                            if (*newOwner != '\0') {
                                return;
                            }
                            *gone = true;
                        }
                        if (call.waitingForUser) {
                            steps.promptAnswered(call, completed->value_or(true), *gone);
                        }
                    });
        call.run(
            [steps = *this, completed, gone](Call& call, GObject* source, GAsyncResult* result) {
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (reply == nullptr) {
                    call.stopListening();
                    steps.fail(call, error);
                    return;
                }
                g_variant_unref(reply);
                call.waitForUser();
                if (completed->has_value() || *gone) {
                    steps.promptAnswered(call, completed->value_or(true), *gone);
                    return;
                }
                if (steps.prompted) {
                    steps.prompted();
                }
            },
            [&](GAsyncReadyCallback callback, gpointer data) {
                g_dbus_connection_call(g_dbus_proxy_get_connection(proxy), owner, promptPath.c_str(),
                                       promptInterface, "Prompt", g_variant_new("(s)", ""), nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, call.limitMs(), call.cancellableObject(),
                                       callback, data);
            });
        g_free(owner);
    }

    void promptAnswered(Call& call, bool dismissed, bool gone) const {
        call.stopListening();
        call.limitAgain();
        if (gone) {
            finish(call, {Read::Kind::failed, {}, QStringLiteral("the Secret Service went away")});
        } else if (dismissed) {
            finish(call, {Read::Kind::locked, {}, QStringLiteral("the unlock prompt was dismissed")});
        } else {
            search(call, true);
        }
    }
};

void SecretServiceCredentialStore::readPassword(ReadDone done, Prompted prompted) {
    const QString limit = QStringLiteral("no answer within %1 ms").arg(callLimit.count());
    auto* call = new Call(*this, [done, limit] { done({Read::Kind::failed, {}, limit}); });
    const ReadSteps steps{std::move(done), std::move(prompted)};
    call->run(
        [steps](Call& call, GObject*, GAsyncResult* result) {
            GError* error = nullptr;
            call.service = secret_service_get_finish(result, &error);
            if (call.service == nullptr) {
                steps.fail(call, error);
                return;
            }
            steps.search(call, false);
        },
        [&](GAsyncReadyCallback callback, gpointer data) {
            secret_service_get(SECRET_SERVICE_OPEN_SESSION, call->cancellableObject(), callback, data);
        });
}

void SecretServiceCredentialStore::writePassword(const QString& password, WriteDone done) {
    const QString limit = QStringLiteral("no answer within %1 ms").arg(callLimit.count());
    // Storing into a locked collection raises libsecret's own prompt, which
    // a cancel would dismiss: at the limit the call is answered, not cancelled.
    auto* call = new Call(
        *this, [done, limit] { done(false, limit); }, false);
    const QByteArray utf8 = password.toUtf8();
    call->run(
        [done](Call& call, GObject*, GAsyncResult* result) {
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
        },
        [&](GAsyncReadyCallback callback, gpointer data) {
            secret_password_store(&passwordSchema, SECRET_COLLECTION_DEFAULT, itemLabel, utf8.constData(),
                                  call->cancellableObject(), callback, data, "account", accountName, nullptr);
        });
}

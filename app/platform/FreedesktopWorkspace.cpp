/*
 * Opens folders, files and programs for the user. revealFolder() and showFile() ask the file
 * manager asynchronously over D-Bus and fall back to openWithDefaultHandler(), which launches
 * GIO's default handler asynchronously and reports through Done. The main application and the
 * network settings program are launched directly. pendingCalls ties pending answers to this
 * object's lifetime: the D-Bus watchers are its children, and GIO callbacks check a QPointer to it
 * before calling back.
 */
#include "app/platform/FreedesktopWorkspace.h"

#include "core/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace {

// Deleter that lets unique_ptr release GObjects with g_object_unref.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// What travels with a GIO call until its answer: the workspace may be gone by then.
struct PendingLaunch {
    // Turns null once pendingCalls is destroyed along with the workspace; the callback tests it
    // before calling done.
    QPointer<QObject> owner;
    Workspace::Done done;
    // The path in the file system's encoding, used only for the error log line.
    QByteArray path;
};

} // namespace

FreedesktopWorkspace::FreedesktopWorkspace(QDBusConnection sessionBus)
    : sessionBus(std::move(sessionBus)) {}

void FreedesktopWorkspace::revealFolder(const QString& folder, Done done) {
    // For a folder the item and its fallback coincide, so if the file manager fails the folder
    // itself opens.
    showItem(folder, folder, std::move(done));
}

void FreedesktopWorkspace::showFile(const QString& file, Done done) {
    // absolutePath() is the containing directory, e.g. "/photos/a.jpg" gives "/photos", which
    // opens when the file manager does not answer.
    showItem(file, QFileInfo(file).absolutePath(), std::move(done));
}

void FreedesktopWorkspace::showItem(const QString& item, const QString& fallback, Done done) {
    if (!sessionBus.isConnected()) {
        openWithDefaultHandler(fallback, std::move(done));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the path goes as a percent-encoded file
    // URL, e.g. a space becomes %20.
    call << QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)} << QString();
    // Parented to pendingCalls and connected with it as context, so destroying the workspace
    // deletes the watcher and the lambda using this never runs.
    auto* watcher = new QDBusPendingCallWatcher(sessionBus.asyncCall(call), &pendingCalls);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &pendingCalls,
                     [this, fallback, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError()) {
                             // A failed or unanswered call goes to the fallback with a copy of
                             // done, which then answers for both steps.
                             openWithDefaultHandler(fallback, done);
                         } else if (done) {
                             done(std::nullopt);
                         }
                     });
}

void FreedesktopWorkspace::openWithDefaultHandler(const QString& path, Done done) {
    // The path goes through the file system's encoding, and GIO then turns it into a file URI.
    std::unique_ptr<GFile, ObjectUnref> location(g_file_new_for_path(QFile::encodeName(path).constData()));
    std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(location.get()), &g_free);
    // The answer comes from the main loop Qt runs on GLib's.
    g_app_info_launch_default_for_uri_async(
        uri.get(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes back ownership of the PendingLaunch passed as user data, so it is freed once
            // when the callback ends, whether or not done runs.
            std::unique_ptr<PendingLaunch> pending(static_cast<PendingLaunch*>(data));
            GError* error = nullptr;
            std::optional<Failure> failure;
            // On a false return GIO sets error, which is read and then freed here.
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                // GIO's answer when no application is registered for the type.
                const bool none = error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED;
                failure = Failure{none ? Failure::Kind::noApplication : Failure::Kind::failed,
                                  QString::fromUtf8(error->message)};
                // Logged even when the workspace is gone and nobody receives the failure.
                Logger("app").error("Not opened: %s: %s", pending->path.constData(), error->message);
                g_error_free(error);
            }
            if (pending->owner && pending->done) {
                pending->done(failure);
            }
        },
        new PendingLaunch{&pendingCalls, std::move(done), QFile::encodeName(path)});
}

void FreedesktopWorkspace::openFile(const QString& file, Done done) {
    openWithDefaultHandler(file, std::move(done));
}

std::optional<QString> FreedesktopWorkspace::mainApplication() const {
    // Null when no desktop entry of that name is installed.
    std::unique_ptr<GDesktopAppInfo, ObjectUnref> info(g_desktop_app_info_new(mainApplicationEntry));
    if (!info) {
        return std::nullopt;
    }
    return QFile::decodeName(g_desktop_app_info_get_filename(info.get()));
}

void FreedesktopWorkspace::openInMainApplication(const QString& folder) {
    std::unique_ptr<GDesktopAppInfo, ObjectUnref> info(g_desktop_app_info_new(mainApplicationEntry));
    if (!info) {
        Logger("app").error("%s is not installed", mainApplicationEntry);
        return;
    }
    std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(QFile::encodeName(folder).constData()));
    // A one-element list built on the stack (data, next, prev), so nothing needs freeing. The
    // launch is synchronous, and its failures only reach the log.
    GList files{file.get(), nullptr, nullptr};
    GError* error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info.get()), &files, nullptr, &error)) {
        Logger("app").error("Folder not opened in %s: %s", mainApplicationEntry, error->message);
        g_error_free(error);
    }
}

std::optional<FreedesktopWorkspace::Command> FreedesktopWorkspace::networkSettingsCommand() {
    // Tried in this order; the first one present on PATH wins, together with the arguments listed
    // beside it.
    const struct {
        const char* program;
        QStringList arguments;
    } candidates[] = {
        {"gnome-control-center", {QStringLiteral("network")}},
        {"systemsettings", {QStringLiteral("kcm_networkmanagement")}},
        {"nm-connection-editor", {}},
    };
    for (const auto& candidate : candidates) {
        // findExecutable gives an absolute path, or an empty string when the program is not found.
        const QString path = QStandardPaths::findExecutable(QLatin1String(candidate.program));
        if (!path.isEmpty()) {
            return Command{path, candidate.arguments};
        }
    }
    return std::nullopt;
}

bool FreedesktopWorkspace::hasNetworkSettings() const {
    // PATH is searched on every call, so a program installed later is picked up.
    if (networkSettingsCommand()) {
        return true;
    }
    // The mutable flag lets this const method log the absence only once per workspace.
    if (!reportedNoNetworkSettings) {
        reportedNoNetworkSettings = true;
        Logger("app").info("No network settings program found (gnome-control-center, systemsettings, "
                           "nm-connection-editor): its button is not shown");
    }
    return false;
}

void FreedesktopWorkspace::openNetworkSettings() {
    const std::optional<Command> found = networkSettingsCommand();
    if (!found) {
        Logger("app").error("No network settings program to open");
        return;
    }
    // Started detached, so the program runs on its own and is not waited for; only a failure to
    // start is reported.
    if (!QProcess::startDetached(found->program, found->arguments)) {
        Logger("app").error("Could not start %s", qUtf8Printable(found->program));
    }
}

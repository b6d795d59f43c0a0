/*
 * Keeps the FTPS mode in the preferences and turns the certificate authority into TLS contexts for
 * servers. prepare() is the one path that loads or makes certificates. settingFor(), fingerprint()
 * and saveRoot() go through it when they lack what they need, then read the problem text, root
 * certificate and fingerprint it records. A failed prepare returns before touching the root or the
 * fingerprint, so earlier values stay.
 */
#include "app/CameraCertificate.h"

#include "core/ServerCertificate.h"
#include "core/TlsCertificates.h"

#include <QFile>
#include <QStandardPaths>

namespace {

QString modeName(FtpsSetting::Mode mode) {
    switch (mode) {
    case FtpsSetting::Mode::off:
        return QStringLiteral("off");
    case FtpsSetting::Mode::allowed:
        return QStringLiteral("allowed");
    case FtpsSetting::Mode::required:
        return QStringLiteral("required");
    }
    // Reached only for a value outside the enumeration; it reads as off.
    return QStringLiteral("off");
}

} // namespace

CameraCertificate::CameraCertificate(Preferences& preferences, std::filesystem::path folder, QObject* parent)
    : QObject(parent)
    , preferences(preferences)
    , folder(std::move(folder)) {
    // Any stored text other than the names of allowed or required, a missing key included, leaves
    // the mode off.
    const QString stored = preferences.value(QLatin1String(modeKey)).value_or(QVariant()).toString();
    for (Mode mode : {Mode::allowed, Mode::required}) {
        if (stored == modeName(mode)) {
            m_mode = mode;
        }
    }
}

std::filesystem::path CameraCertificate::defaultFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return std::filesystem::path(QFile::encodeName(data).toStdString()) / "ftps";
}

void CameraCertificate::setMode(Mode mode) {
    // Written even when unchanged, so the preference holds the choice from its first setting. The
    // signal and log line come only on a change.
    preferences.setValue(QLatin1String(modeKey), modeName(mode));
    if (mode != m_mode) {
        m_mode = mode;
        logger.info("Encryption (FTPS) set to %s", modeName(mode).toUtf8().constData());
        Q_EMIT modeChanged();
    }
}

QString CameraCertificate::modeText(Mode mode) {
    switch (mode) {
    case Mode::off:
        return tr("Off");
    case Mode::allowed:
        return tr("Allowed");
    case Mode::required:
        return tr("Required");
    }
    return {};
}

bool CameraCertificate::prepare(const std::string& interfaceName, FtpsSetting* setting) {
    ServerCertificate prepared = ServerCertificate::prepare(folder, interfaceName);
    // Anything but a ready outcome means no usable certificates; the message is kept as problem().
    if (prepared.outcome.kind != TlsCertificates::Outcome::Kind::ready) {
        m_problem = QString::fromStdString(prepared.message);
        logger.error("FTPS certificates cannot be made in %s: %s", folder.c_str(), prepared.message.c_str());
        return false;
    }
    using Root = TlsCertificates::Outcome::Root;
    if (prepared.outcome.root == Root::made) {
        logger.info("FTPS root certificate made in %s, SHA-256 %s", folder.c_str(),
                    prepared.fingerprint.c_str());
    } else if (prepared.outcome.root == Root::remade) {
        logger.error(
            "FTPS root certificate could not be used (%s), set aside as %s; a new one was made, SHA-256 "
            "%s: cameras need it imported again",
            prepared.outcome.rootProblem.c_str(), prepared.outcome.rootSetAside.c_str(),
            prepared.fingerprint.c_str());
    }
    if (prepared.outcome.serverIssued) {
        logger.info("FTPS server certificate issued for %s (%s)", interfaceName.c_str(),
                    prepared.outcome.serverReason.c_str());
    }
    // Certificates can be ready yet yield no TLS context; that is a failure too, reported the same
    // way.
    if (!prepared.context) {
        m_problem = QString::fromStdString(prepared.message);
        logger.error("FTPS certificate cannot be used: %s", prepared.message.c_str());
        return false;
    }
    m_problem.clear();
    root = std::move(prepared.outcome.rootCertificate);
    const QString fingerprint = QString::fromStdString(prepared.fingerprint);
    // certificateChanged fires only when the fingerprint differs, so preparing again with the same
    // root stays silent.
    if (fingerprint != m_fingerprint) {
        m_fingerprint = fingerprint;
        Q_EMIT certificateChanged();
    }
    if (setting != nullptr) {
        setting->context = std::move(prepared.context);
    }
    return true;
}

FtpsSetting CameraCertificate::settingFor(const std::string& interfaceName) {
    // Off carries no context. With a mode set, a failed prepare leaves the context null.
    FtpsSetting setting{m_mode, nullptr};
    if (m_mode != Mode::off) {
        prepare(interfaceName, &setting);
    }
    return setting;
}

QString CameraCertificate::fingerprint(const std::optional<QString>& interfaceName) {
    // An empty fingerprint means no prepare has succeeded yet, so each call tries again until one
    // does.
    if (m_fingerprint.isEmpty()) {
        prepare(interfaceName.value_or(QString()).toStdString(), nullptr);
    }
    return m_fingerprint;
}

std::optional<QString> CameraCertificate::saveRoot(const QString& file,
                                                   const std::optional<QString>& interfaceName) {
    // Prepares only when no root is held; a root already held is exported even if a later prepare
    // failed.
    if (!root && !prepare(interfaceName.value_or(QString()).toStdString(), nullptr)) {
        return m_problem;
    }
    const std::filesystem::path path(QFile::encodeName(file).toStdString());
    if (std::optional<std::string> failure = TlsCertificates::exportCertificate(root.get(), path)) {
        logger.error("Camera certificate not saved to %s: %s", path.c_str(), failure->c_str());
        return QString::fromStdString(*failure);
    }
    logger.info("Camera certificate saved to %s", path.c_str());
    return std::nullopt;
}

#pragma once

#include "app/platform/Preferences.h"

#include "core/FtpsSetting.h"
#include "core/Log.h"
#include "core/OpenSsl.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

// The "Encryption (FTPS)" setting and the certificates behind it: this
// computer's own certificate authority, made on first use in the
// application's data folder (private keys in files only the user can read,
// never in the settings, never logged), and the server certificate it issues
// for the chosen interface's IPv4 addresses and the host name, issued anew
// at a start of receiving when those changed or its end is near. The camera
// imports the root certificate once ("Save Camera Certificate…") and trusts
// every server certificate after it. Main thread only.
class CameraCertificate : public QObject {
    Q_OBJECT

public:
    using Mode = FtpsSetting::Mode;

    static constexpr const char* modeKey = "encryption";

    CameraCertificate(Preferences& preferences, std::filesystem::path folder, QObject* parent = nullptr);

    // <the application's data folder>/ftps.
    static std::filesystem::path defaultFolder();

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    bool isOn() const { return m_mode != Mode::off; }
    static QString modeText(Mode mode);

    // What a server about to start on `interfaceName` is given: off, or the
    // mode with the TLS context (none when the certificates cannot be made,
    // which lets no camera in; logged).
    FtpsSetting settingFor(const std::string& interfaceName);

    // The root's SHA-256 fingerprint as the camera shows it, the authority
    // made on first use; empty when it cannot be made (see problem()).
    QString fingerprint(const std::optional<QString>& interfaceName);
    const QString& problem() const { return m_problem; }

    // Writes the root certificate (never a key) to `file`: DER for .cer and
    // .der, PEM for .pem, .crt and others. The failure's text, or nothing.
    std::optional<QString> saveRoot(const QString& file, const std::optional<QString>& interfaceName);

Q_SIGNALS:
    void modeChanged();
    // The root was made or read: fingerprint() has its value.
    void certificateChanged();

private:
    // Loads or makes the certificates for `interfaceName`; false with problem() set.
    bool prepare(const std::string& interfaceName, FtpsSetting* setting);

    Preferences& preferences;
    std::filesystem::path folder;
    Mode m_mode = Mode::off;
    QString m_fingerprint;
    QString m_problem;
    OpenSsl::Certificate root;
    Logger logger{"app"};
};

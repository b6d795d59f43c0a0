#pragma once

#include "app/platform/LoginItem.h"

// The login item as an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/org.pellicor.FTPServer.desktop (~/.config when
// XDG_CONFIG_HOME is unset). Enabled while the entry is present without
// Hidden=true. The location is worked out afresh on every call.
class XdgAutostartLoginItem : public LoginItem {
public:
    // `executable` is what the entry starts; empty: the running program.
    explicit XdgAutostartLoginItem(QString executable = {});

    bool isEnabled() const override;
    bool setEnabled(bool enabled, QString* error) override;

    // Where the entry is (or would be) written.
    static QString entryPath();

private:
    QString entryText() const;

    QString executable;
};

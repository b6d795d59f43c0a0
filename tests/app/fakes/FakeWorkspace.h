#pragma once

#include "app/platform/Workspace.h"

#include <QStringList>

#include <memory>

// Records what the model asks of the desktop.
class FakeWorkspace : public Workspace {
public:
    struct State {
        std::optional<QString> mainApplication;
        QStringList revealed;
        QStringList opened;
        QStringList openedFiles;
        QStringList shownFiles;
        bool networkSettings = true;
        int networkSettingsOpened = 0;
    };

    explicit FakeWorkspace(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    void revealFolder(const QString& folder) override { state->revealed.append(folder); }
    void openFile(const QString& file) override { state->openedFiles.append(file); }
    void showFile(const QString& file) override { state->shownFiles.append(file); }
    std::optional<QString> mainApplication() const override { return state->mainApplication; }
    void openInMainApplication(const QString& folder) override { state->opened.append(folder); }
    bool hasNetworkSettings() const override { return state->networkSettings; }
    void openNetworkSettings() override { ++state->networkSettingsOpened; }

private:
    std::shared_ptr<State> state;
};

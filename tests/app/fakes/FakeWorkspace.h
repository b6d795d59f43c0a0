/*
 * Stands in for the desktop's workspace services by appending each request to lists in shared
 * state that the test reads. The three requests that take a Done callback answer it synchronously,
 * before the method returns, all with the same `failure`; the other requests only record or count
 * and answer nothing.
 */
#pragma once

#include "app/platform/Workspace.h"

#include <QStringList>

#include <memory>

// Records what the model asks of the desktop, and answers each request to
// show or open at once with `failure` (nothing: done).
class FakeWorkspace : public Workspace {
public:
    struct State {
        std::optional<QString> mainApplication;
        QStringList revealed;
        QStringList opened;
        QStringList openedFiles;
        QStringList shownFiles;
        std::optional<Failure> failure;
        // Network settings count as available unless a test turns this off.
        bool networkSettings = true;
        int networkSettingsOpened = 0;
    };

    explicit FakeWorkspace(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    void revealFolder(const QString& folder, Done done) override {
        state->revealed.append(folder);
        done(state->failure);
    }
    void openFile(const QString& file, Done done) override {
        state->openedFiles.append(file);
        done(state->failure);
    }
    void showFile(const QString& file, Done done) override {
        state->shownFiles.append(file);
        done(state->failure);
    }
    std::optional<QString> mainApplication() const override { return state->mainApplication; }
    // Only recorded; this request has no answer a test could make fail.
    void openInMainApplication(const QString& folder) override { state->opened.append(folder); }
    bool hasNetworkSettings() const override { return state->networkSettings; }
    void openNetworkSettings() override { ++state->networkSettingsOpened; }

private:
    std::shared_ptr<State> state;
};

#pragma once

#include "app/widgets/FittedView.h"

class EyeButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class ReceiverModel;
class ToggleSwitch;

// The settings window's form: login and port, what the server accepts, and
// start-up. Every edit goes straight into the model, which saves it; the
// password and the port when their editing ends (Enter, leaving the field,
// closing the window), so that a keyring write is not made per key. While
// receiving, what the running server has taken is locked, and the form says
// why.
class SettingsView : public FittedView {
    Q_OBJECT

public:
    static constexpr int formWidth = 400;

    explicit SettingsView(ReceiverModel& model, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void commitPassword();
    void commitPort();

    ReceiverModel& model;
    QWidget* loginSection;
    QLineEdit* user;
    QLineEdit* password;
    EyeButton* eye;
    QPushButton* newPassword;
    QLineEdit* port;
    QLabel* footer;
    QWidget* acceptSection;
    ToggleSwitch* acceptRAW;
    ToggleSwitch* lockToFirstCamera;
    ToggleSwitch* openAtLogin;
    ToggleSwitch* startOnLaunch;
};

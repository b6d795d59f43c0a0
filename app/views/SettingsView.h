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
// closing the window), so that a keyring write is not made per key. An
// empty user name or password and a port outside 1024–65535 are refused
// where they are typed, with a line under the login that says why; what was
// saved stays. While receiving, what the running server has taken is locked,
// and the form says why.
class SettingsView : public FittedView {
    Q_OBJECT

public:
    static constexpr int formWidth = 400;
    // The ports the field takes: below 1024 only the administrator may listen.
    static constexpr qint64 lowestPort = 1024;
    static constexpr qint64 highestPort = 65535;

    explicit SettingsView(ReceiverModel& model, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void editUser(const QString& text);
    void commitUser();
    void editPassword(const QString& text);
    void commitPassword();
    void commitPort();
    // The refusals under the login rows, one per field, in the rows' order.
    void showProblems();

    ReceiverModel& model;
    QWidget* loginSection;
    QLineEdit* user;
    QLineEdit* password;
    EyeButton* eye;
    QPushButton* newPassword;
    QLineEdit* port;
    QLabel* problems;
    QString userProblem;
    QString passwordProblem;
    QString portProblem;
    QLabel* footer;
    QWidget* acceptSection;
    ToggleSwitch* acceptRAW;
    ToggleSwitch* lockToFirstCamera;
    ToggleSwitch* openAtLogin;
    ToggleSwitch* startOnLaunch;
};

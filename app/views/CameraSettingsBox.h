#pragma once

#include <QGroupBox>

class CopyButton;
class EyeButton;
class QLabel;
class ReceiverModel;

// What to type into the camera's FTP settings: server address, port, user,
// password (masked until the eye is pressed) and passive mode, with copy
// buttons. Follows the model at once.
class CameraSettingsBox : public QGroupBox {
    Q_OBJECT

public:
    explicit CameraSettingsBox(ReceiverModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    ReceiverModel& model;
    QLabel* server;
    CopyButton* serverCopy;
    QLabel* port;
    QLabel* user;
    CopyButton* userCopy;
    QLabel* password;
    QLabel* serverType = nullptr; // FTP, or FTPS (explicit) while encryption is on
    EyeButton* eye;
    CopyButton* passwordCopy;
};

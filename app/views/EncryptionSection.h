#pragma once

#include <QFrame>

class QComboBox;
class QLabel;
class ReceiverModel;

// The settings' "Encryption (FTPS)" box: Off, Allowed or Required, what the
// choice means, and the camera certificate (CertificateBox). Locked while
// receiving, as the running server has taken the choice.
class EncryptionSection : public QFrame {
    Q_OBJECT

public:
    explicit EncryptionSection(ReceiverModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    ReceiverModel& model;
    QComboBox* mode;
    QLabel* meaning;
};

#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class ReceiverModel;

// The camera certificate where the user needs it (settings, guide): its
// SHA-256 fingerprint, to compare with what the camera shows, and "Save
// Camera Certificate…", which writes the root certificate where the user
// chooses (the camera's memory card) as PEM (.pem, .crt) or DER (.cer). With
// `instructions`, one line tells what to do on the camera. Shown only while
// encryption is on.
class CertificateBox : public QWidget {
    Q_OBJECT

public:
    CertificateBox(ReceiverModel& model, bool instructions, QWidget* parent = nullptr);

private:
    void refresh();
    void save();

    ReceiverModel& model;
    QLabel* fingerprint;
    QPushButton* saveButton;
    QLabel* outcome;
};

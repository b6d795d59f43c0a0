/*
 * Shows the camera certificate's SHA-256 fingerprint and saves its root certificate to a file the
 * user picks. The constructor builds the column and wires the save button to save. It also
 * connects the certificate's mode and certificate signals to refresh, so the box hides itself
 * whenever encryption is off and otherwise rewrites the fingerprint line. save asks the
 * certificate to write the root for the model's interface and reports the result in a line that
 * stays hidden until the first attempt.
 */
#include "app/views/CertificateBox.h"

#include "app/CameraCertificate.h"
#include "app/ReceiverModel.h"
#include "app/widgets/ViewStyle.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CertificateBox::CertificateBox(ReceiverModel& model, bool instructions, QWidget* parent)
    : QWidget(parent)
    , model(model)
    , fingerprint(new QLabel(this))
    , saveButton(new QPushButton(tr("Save Camera Certificate…"), this))
    , outcome(new QLabel(this)) {
    setObjectName(QStringLiteral("certificateBox"));
    fingerprint->setObjectName(QStringLiteral("certificateFingerprint"));
    saveButton->setObjectName(QStringLiteral("saveCertificateButton"));
    outcome->setObjectName(QStringLiteral("certificateSaved"));
    fingerprint->setWordWrap(true);
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ViewStyle::setTextStyle(fingerprint, ViewStyle::Text::caption, true);
    outcome->setWordWrap(true);
    ViewStyle::setTextStyle(outcome, ViewStyle::Text::caption);
    ViewStyle::setTextColor(outcome, ViewStyle::secondary());
    // Stays hidden until save has something to report.
    outcome->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (instructions) {
        auto* text = new QLabel(tr("On the camera: import the root certificate from the memory card in its "
                                   "network menu (root certificate, import), then choose FTPS as the server "
                                   "type."),
                                this);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(saveButton);
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(fingerprint);
    column->addWidget(outcome);

    connect(saveButton, &QPushButton::clicked, this, &CertificateBox::save);
    CameraCertificate& certificate = model.cameraCertificate();
    connect(&certificate, &CameraCertificate::modeChanged, this, &CertificateBox::refresh);
    connect(&certificate, &CameraCertificate::certificateChanged, this, &CertificateBox::refresh);
    // Sets the visibility and the fingerprint once, before any signal arrives.
    refresh();
}

void CertificateBox::refresh() {
    CameraCertificate& certificate = model.cameraCertificate();
    setVisible(certificate.isOn());
    if (!certificate.isOn()) {
        return;
    }
    // An empty fingerprint means the certificate could not be made for this interface, so the line
    // shows the certificate's problem instead.
    const QString value = certificate.fingerprint(model.interfaceName());
    fingerprint->setText(value.isEmpty() ? tr("The certificate cannot be made: %1").arg(certificate.problem())
                                         : tr("SHA-256 fingerprint: %1").arg(value));
    // Screen readers get the same words as the label.
    fingerprint->setAccessibleName(fingerprint->text());
}

void CertificateBox::save() {
    QString selectedFilter;
    const QString pem = tr("PEM certificate (*.pem)");
    const QString crt = tr("PEM certificate (*.crt)");
    const QString cer = tr("DER certificate (*.cer)");
    QString file = QFileDialog::getSaveFileName(
        this, tr("Save Camera Certificate"), QDir::home().filePath(QStringLiteral("pellicor-root.crt")),
        crt + QStringLiteral(";;") + pem + QStringLiteral(";;") + cer, &selectedFilter);
    if (file.isEmpty()) {
        return;
    }
    // A name typed without a suffix gets one from the chosen filter: "root" with the DER filter
    // becomes "root.cer", with the .pem filter "root.pem", and with any other choice "root.crt".
    if (QFileInfo(file).suffix().isEmpty()) {
        file += selectedFilter == cer
                    ? QStringLiteral(".cer")
                    : (selectedFilter == pem ? QStringLiteral(".pem") : QStringLiteral(".crt"));
    }
    // An empty optional means saved; otherwise it carries the reason shown after "Not saved".
    const std::optional<QString> failure = model.cameraCertificate().saveRoot(file, model.interfaceName());
    outcome->setText(failure ? tr("Not saved: %1").arg(*failure) : tr("Saved to %1").arg(file));
    outcome->show();
}

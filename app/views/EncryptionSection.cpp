/*
 * Puts the encryption mode choice, a sentence explaining it, and a CertificateBox without
 * instructions into one framed panel. The combo box writes the user's choice to the camera
 * certificate. refresh reads the mode back and rewrites the sentence whenever the mode or the
 * receiver's status changes.
 */
#include "app/views/EncryptionSection.h"

#include "app/CameraCertificate.h"
#include "app/ReceiverModel.h"
#include "app/views/CertificateBox.h"
#include "app/widgets/ViewStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

EncryptionSection::EncryptionSection(ReceiverModel& model, QWidget* parent)
    : QFrame(parent)
    , model(model)
    , mode(new QComboBox(this))
    , meaning(new QLabel(this)) {
    setObjectName(QStringLiteral("encryptionSection"));
    setFrameShape(QFrame::StyledPanel);
    // The style sheet targets this frame by object name, so child widgets keep their own look.
    setStyleSheet(QStringLiteral("QFrame#encryptionSection { border: 1px solid palette(midlight); "
                                 "border-radius: 8px; background: palette(base); }"));
    mode->setObjectName(QStringLiteral("encryptionMode"));
    meaning->setObjectName(QStringLiteral("encryptionMeaning"));
    using Mode = CameraCertificate::Mode;
    // Each item stores its mode as int data, which refresh looks up to select the item.
    for (Mode each : {Mode::off, Mode::allowed, Mode::required}) {
        mode->addItem(CameraCertificate::modeText(each), static_cast<int>(each));
    }
    mode->setAccessibleName(tr("Encryption (FTPS)"));
    meaning->setWordWrap(true);
    ViewStyle::setTextStyle(meaning, ViewStyle::Text::caption);
    ViewStyle::setTextColor(meaning, ViewStyle::secondary());

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(8);
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(tr("Encryption (FTPS)"), this);
    title->setBuddy(mode);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(mode);
    rows->addLayout(row);
    rows->addWidget(meaning);
    rows->addWidget(new CertificateBox(model, false, this));

    // activated fires only on a user choice, not when refresh sets the index, so reading the mode
    // back does not set it again.
    connect(mode, &QComboBox::activated, this, [this, &model](int index) {
        model.cameraCertificate().setMode(static_cast<Mode>(this->mode->itemData(index).toInt()));
    });
    connect(&model.cameraCertificate(), &CameraCertificate::modeChanged, this, &EncryptionSection::refresh);
    // Status changes lock or unlock the choice.
    connect(&model, &ReceiverModel::statusChanged, this, &EncryptionSection::refresh);
    refresh();
}

void EncryptionSection::refresh() {
    using Mode = CameraCertificate::Mode;
    const Mode current = model.cameraCertificate().mode();
    mode->setCurrentIndex(mode->findData(static_cast<int>(current)));
    // The choice is disabled only while the status is running.
    mode->setEnabled(model.status().kind != ReceiverModel::Status::Kind::running);
    // Each of the three modes replaces the explanation.
    switch (current) {
    case Mode::off:
        meaning->setText(tr("Photos and the password cross the network unencrypted."));
        break;
    case Mode::allowed:
        meaning->setText(tr("Cameras set to FTPS send encrypted; others still send unencrypted."));
        break;
    case Mode::required:
        meaning->setText(tr("Only cameras set to FTPS can log in and send; photos and the password are "
                            "encrypted."));
        break;
    }
}

/*
 * Shows what to type into the camera's FTP settings, as a grid of titled rows, some with copy
 * buttons and a reveal button for the password. refresh reads every value from the model again. It
 * runs once at construction and again whenever an interface, the port, the status, the user name,
 * the password, the certificate mode or the eye button changes. Every row has the same fixed
 * height, so the rows stay even whether the password is shown or masked.
 */
#include "app/views/CameraSettingsBox.h"

#include "app/CameraCertificate.h"
#include "app/ReceiverModel.h"
#include "app/widgets/CopyButton.h"
#include "app/widgets/EyeButton.h"
#include "app/widgets/ViewStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

// Every row is as high as a line of the monospaced values or a small
// button, whichever is taller: the bullets of a hidden password come from a
// fallback font with a taller line, which must not make its row taller.
int rowHeight() {
    // Whichever is taller decides: the inline button's size or the height of a line of the
    // monospaced body font.
    return std::max(ViewStyle::inlineButtonSize,
                    QFontMetrics(ViewStyle::font(ViewStyle::Text::body, true)).height());
}

// Values are plain, selectable, monospaced text with the shared row height.
QLabel* valueLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ViewStyle::setTextStyle(label, ViewStyle::Text::body, true);
    // A fixed height, so that taller fallback glyphs cannot grow the label.
    label->setFixedHeight(rowHeight());
    return label;
}

} // namespace

CameraSettingsBox::CameraSettingsBox(ReceiverModel& model, QWidget* parent)
    : QGroupBox(tr("In the camera’s FTP settings"), parent)
    , model(model)
    , server(valueLabel("serverValue", this))
    , serverCopy(new CopyButton(this))
    , port(valueLabel("portValue", this))
    , user(valueLabel("userValue", this))
    , userCopy(new CopyButton(this))
    , password(valueLabel("passwordValue", this))
    , eye(new EyeButton(this))
    , passwordCopy(new CopyButton(this)) {
    setObjectName(QStringLiteral("cameraSettingsBox"));
    serverCopy->setObjectName(QStringLiteral("serverCopyButton"));
    userCopy->setObjectName(QStringLiteral("userCopyButton"));
    eye->setObjectName(QStringLiteral("passwordEyeButton"));
    passwordCopy->setObjectName(QStringLiteral("passwordCopyButton"));
    // What each button acts on, for screen readers: the tooltips only say "Copy".
    serverCopy->setAccessibleName(tr("Copy server address"));
    userCopy->setAccessibleName(tr("Copy user name"));
    passwordCopy->setAccessibleName(tr("Copy password"));
    // Always "On". refresh never changes it.
    auto* passive = valueLabel("passiveModeValue", this);
    passive->setText(tr("On"));

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(5);
    // Only the value column stretches, so the titles keep their natural width.
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Each call adds the next row, in the order of the calls. The first item becomes the title's
    // buddy, so the list must not be empty.
    const auto addRow = [&](const QString& title, std::initializer_list<QWidget*> items) {
        auto* label = new QLabel(title, this);
        ViewStyle::setTextColor(label, ViewStyle::secondary());
        // A screen reader reads the value with its row's title.
        label->setBuddy(*items.begin());
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        for (QWidget* item : items) {
            line->addWidget(item);
        }
        // The stretch keeps the buttons right beside their value rather than spread across the
        // row.
        line->addStretch(1);
        grid->addLayout(line, row, 1);
        grid->setRowMinimumHeight(row, rowHeight());
        ++row;
    };
    addRow(tr("Server"), {server, serverCopy});
    addRow(tr("Port"), {port});
    addRow(tr("User"), {user, userCopy});
    addRow(tr("Password"), {password, eye, passwordCopy});
    addRow(tr("Passive mode"), {passive});
    // Created before any refresh can run, because refresh writes to it.
    serverType = valueLabel("serverTypeValue", this); // FTPS
    addRow(tr("Server type"), {serverType});
    connect(&model.cameraCertificate(), &CameraCertificate::modeChanged, this, &CameraSettingsBox::refresh);

    connect(eye, &EyeButton::revealedChanged, this, &CameraSettingsBox::refresh);
    // All these signals take no arguments, so they form one list and share one handler.
    for (auto signal : {&ReceiverModel::interfacesChanged, &ReceiverModel::interfaceNameChanged,
                        &ReceiverModel::portChanged, &ReceiverModel::statusChanged,
                        &ReceiverModel::usernameChanged, &ReceiverModel::passwordChanged}) {
        connect(&model, signal, this, &CameraSettingsBox::refresh);
    }
    // The first fill, before any signal has come.
    refresh();
}

void CameraSettingsBox::refresh() {
    const std::optional<NetworkInterface> selected = model.selectedInterface();
    // With no interface, or one without an address, the server reads "–", its copy button is
    // hidden and the copy value is empty.
    const bool hasAddress = selected && !selected->addresses.empty();
    // Only the interface's first address is shown and copied.
    const QString address = hasAddress ? QString::fromStdString(selected->addresses.front()) : QString();
    server->setText(hasAddress ? address : QStringLiteral("–"));
    serverCopy->setValue(address);
    serverCopy->setVisible(hasAddress);
    port->setText(QString::number(model.listeningPort()));
    user->setText(model.username());
    userCopy->setValue(model.username());
    // Masked unless the eye button is on. The copy button always gets the real password.
    password->setText(eye->isRevealed() ? model.password() : ViewStyle::masked(model.password()));
    passwordCopy->setValue(model.password());
    // Follows the certificate mode: "FTPS (explicit)" when it is on, otherwise plain "FTP".
    serverType->setText(model.cameraCertificate().isOn() ? tr("FTPS (explicit)") : tr("FTP"));
}

#include "app/views/SettingsView.h"

#include "app/ReceiverModel.h"
#include "app/views/EncryptionSection.h"
#include "app/widgets/EyeButton.h"
#include "app/widgets/ToggleSwitch.h"
#include "app/widgets/ViewStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A rounded box of rows, as desktop settings pages group them.
QFrame* section(const char* name, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QLatin1String(name));
    box->setFrameShape(QFrame::StyledPanel);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid palette(midlight); border-radius: 8px;"
                                      " background: palette(base); }")
                           .arg(QLatin1String(name)));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(8);
    return box;
}

// Where a row puts its controls: at the right edge (switches), or straight
// after the title column, so that the fields of a form start at one x.
enum class Placement { trailing, afterTitle };

// One row: the title on the left, the control(s) after it.
QLabel* addRow(QFrame* box, const QString& title, std::initializer_list<QWidget*> controls,
               const QString& toolTip = QString(), Placement placement = Placement::trailing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* label = new QLabel(title, box);
    label->setToolTip(toolTip);
    row->addWidget(label);
    if (placement == Placement::trailing) {
        row->addStretch(1);
    }
    for (QWidget* control : controls) {
        // The first field takes the room left, unless it has a width of its own.
        const bool grows = placement == Placement::afterTitle && control == *controls.begin() &&
                           control->maximumWidth() == QWIDGETSIZE_MAX;
        row->addWidget(control, grows ? 1 : 0, Qt::AlignVCenter);
        if (!toolTip.isEmpty() && control->toolTip().isEmpty()) {
            control->setToolTip(toolTip);
        }
    }
    if (placement == Placement::afterTitle && (*controls.begin())->maximumWidth() < QWIDGETSIZE_MAX) {
        row->addStretch(1);
    }
    static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
    return label;
}

QLocale portLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

SettingsView::SettingsView(ReceiverModel& model, QWidget* parent)
    : FittedView(formWidth, parent)
    , model(model)
    , loginSection(section("loginSection", this))
    , user(new QLineEdit(this))
    , password(new QLineEdit(this))
    , eye(new EyeButton(this))
    , newPassword(new QPushButton(tr("New"), this))
    , port(new QLineEdit(this))
    , problems(new QLabel(this))
    , footer(new QLabel(tr("Stop receiving to change these."), this))
    , acceptSection(section("acceptSection", this))
    , acceptRAW(new ToggleSwitch(tr("Accept RAW and HEIF"), this))
    , lockToFirstCamera(new ToggleSwitch(tr("Only the first camera that logs in"), this))
    , openAtLogin(new ToggleSwitch(tr("Open at login"), this))
    , startOnLaunch(new ToggleSwitch(tr("Start receiving when opened"), this)) {
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(tr("Pellicor FTP Server Settings"));
    user->setObjectName(QStringLiteral("userField"));
    password->setObjectName(QStringLiteral("passwordField"));
    eye->setObjectName(QStringLiteral("passwordEyeButton"));
    newPassword->setObjectName(QStringLiteral("newPasswordButton"));
    port->setObjectName(QStringLiteral("portField"));
    problems->setObjectName(QStringLiteral("loginProblems"));
    footer->setObjectName(QStringLiteral("lockedFooter"));
    acceptRAW->setObjectName(QStringLiteral("acceptRAWSwitch"));
    lockToFirstCamera->setObjectName(QStringLiteral("lockToFirstCameraSwitch"));
    openAtLogin->setObjectName(QStringLiteral("openAtLoginSwitch"));
    startOnLaunch->setObjectName(QStringLiteral("startOnLaunchSwitch"));

    user->setAccessibleName(tr("User"));
    user->setMinimumWidth(180);
    password->setAccessibleName(tr("Password"));
    ViewStyle::setTextStyle(password, ViewStyle::Text::body, true);
    password->setMinimumWidth(120);
    newPassword->setToolTip(tr("Make a new random password"));
    newPassword->setAccessibleName(tr("New password"));
    port->setAccessibleName(tr("Port"));
    port->setMaxLength(5); // 65535
    port->setFixedWidth(80);
    port->setAlignment(Qt::AlignRight);
    ViewStyle::setTextColor(problems, ViewStyle::orange());
    ViewStyle::setTextStyle(problems, ViewStyle::Text::caption);
    problems->setWordWrap(true);
    problems->setVisible(false);
    ViewStyle::setTextColor(footer, ViewStyle::secondary());
    ViewStyle::setTextStyle(footer, ViewStyle::Text::caption);

    auto* loginBox = static_cast<QFrame*>(loginSection);
    const QList<QLabel*> loginTitles{
        addRow(loginBox, tr("User"), {user}, QString(), Placement::afterTitle),
        addRow(loginBox, tr("Password"), {password, eye, newPassword}, QString(), Placement::afterTitle),
        addRow(loginBox, tr("Port"), {port},
               tr("Ports %1–%2; %3 unless the camera needs another.")
                   .arg(lowestPort)
                   .arg(highestPort)
                   .arg(ReceiverSettings::defaultPort),
               Placement::afterTitle)};
    // One title column, as wide as its widest title: the fields line up.
    int titleWidth = 0;
    for (const QLabel* title : loginTitles) {
        titleWidth = std::max(titleWidth, title->sizeHint().width());
    }
    for (QLabel* title : loginTitles) {
        title->setFixedWidth(titleWidth);
    }

    auto* acceptBox = static_cast<QFrame*>(acceptSection);
    addRow(acceptBox, tr("Accept RAW and HEIF"), {acceptRAW}, tr("Off: JPG only."));
    addRow(acceptBox, tr("Only the first camera that logs in"), {lockToFirstCamera},
           tr("Other devices are refused until you stop receiving, even with the password."));

    QFrame* startBox = section("startSection", this);
    addRow(startBox, tr("Open at login"), {openAtLogin});
    addRow(startBox, tr("Start receiving when opened"), {startOnLaunch});

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    column->addWidget(loginSection);
    column->addWidget(problems);
    column->addWidget(footer);
    column->addSpacing(10);
    column->addWidget(acceptSection);
    column->addSpacing(10);
    column->addWidget(new EncryptionSection(model, this));
    column->addSpacing(10);
    column->addWidget(startBox);

    connect(user, &QLineEdit::textEdited, this, &SettingsView::editUser);
    connect(user, &QLineEdit::editingFinished, this, &SettingsView::commitUser);
    connect(password, &QLineEdit::textEdited, this, &SettingsView::editPassword);
    connect(password, &QLineEdit::editingFinished, this, &SettingsView::commitPassword);
    connect(eye, &EyeButton::revealedChanged, this, &SettingsView::refresh);
    connect(newPassword, &QPushButton::clicked, this,
            [this] { this->model.setPassword(CameraPassword::make()); });
    connect(port, &QLineEdit::editingFinished, this, &SettingsView::commitPort);
    connect(acceptRAW, &ToggleSwitch::clicked, &model, &ReceiverModel::setAcceptRAW);
    connect(lockToFirstCamera, &ToggleSwitch::clicked, &model, &ReceiverModel::setLockToFirstCamera);
    connect(startOnLaunch, &ToggleSwitch::clicked, &model, &ReceiverModel::setStartOnLaunch);
    connect(openAtLogin, &ToggleSwitch::clicked, this, [this](bool enabled) {
        this->model.setLoginItem(enabled);
        // Shows what the desktop did, which may not be what was asked.
        refresh();
    });

    for (auto signal : {&ReceiverModel::usernameChanged, &ReceiverModel::passwordChanged,
                        &ReceiverModel::portChanged, &ReceiverModel::acceptRAWChanged,
                        &ReceiverModel::lockToFirstCameraChanged, &ReceiverModel::startOnLaunchChanged,
                        &ReceiverModel::statusChanged, &ReceiverModel::passwordStateChanged}) {
        connect(&model, signal, this, &SettingsView::refresh);
    }
    refresh();
}

void SettingsView::showEvent(QShowEvent* event) {
    FittedView::showEvent(event);
    refresh();
}

void SettingsView::hideEvent(QHideEvent* event) {
    // Closing the window ends the editing too.
    commitUser();
    commitPassword();
    if (port->isModified()) {
        commitPort();
    }
    // What was refused is past once the window is closed: the fields show what is saved.
    userProblem.clear();
    passwordProblem.clear();
    portProblem.clear();
    showProblems();
    // A password shown in clear is hidden again before anyone sees the window next.
    eye->conceal();
    FittedView::hideEvent(event);
}

void SettingsView::refresh() {
    const bool running = model.status().kind == ReceiverModel::Status::Kind::running;
    loginSection->setEnabled(!running);
    acceptSection->setEnabled(!running);
    footer->setVisible(running);

    // Only replace what differs, so that the cursor stays where the user types;
    // a user name being emptied stays empty until its editing ends.
    if (user->text() != model.username() && !user->isModified()) {
        user->setText(model.username());
    }
    if (password->text() != model.password() && (!password->hasFocus() || !password->isModified())) {
        password->setText(model.password());
    }
    switch (model.passwordState()) {
    case ReceiverModel::PasswordState::reading:
        password->setPlaceholderText(tr("Reading the keyring…"));
        break;
    case ReceiverModel::PasswordState::waitingForUnlock:
        password->setPlaceholderText(tr("Waiting for the keyring to be unlocked…"));
        break;
    case ReceiverModel::PasswordState::unreadable:
        password->setPlaceholderText(tr("Not read from the keyring"));
        break;
    case ReceiverModel::PasswordState::known:
        password->setPlaceholderText(QString());
        break;
    }
    password->setEchoMode(eye->isRevealed() ? QLineEdit::Normal : QLineEdit::Password);
    if (!port->hasFocus() || !port->isModified()) {
        port->setText(portLocale().toString(model.port()));
    }
    acceptRAW->setChecked(model.acceptRAW());
    // The tooltip tells what off means; a screen reader reads the description
    // with the state, so it says what the state is.
    acceptRAW->setAccessibleDescription(model.acceptRAW() ? tr("On: JPG, RAW and HEIF.")
                                                          : tr("Off: JPG only."));
    lockToFirstCamera->setChecked(model.lockToFirstCamera());
    startOnLaunch->setChecked(model.startOnLaunch());
    // Not a setting of the model: the desktop's autostart entry, read afresh.
    openAtLogin->setChecked(model.isLoginItemEnabled());
}

void SettingsView::editUser(const QString& text) {
    // Saved per key, except the empty name, which no camera can log in with.
    if (text.isEmpty()) {
        userProblem = tr("Enter a user name: the camera logs in with it.");
    } else {
        userProblem.clear();
        model.setUsername(text);
        user->setModified(false);
    }
    showProblems();
}

void SettingsView::commitUser() {
    if (!user->text().isEmpty()) {
        return;
    }
    user->setModified(false);
    if (model.username().isEmpty()) {
        return;
    }
    userProblem = tr("A user name is needed: “%1” is kept.").arg(model.username());
    user->setText(model.username());
    showProblems();
}

void SettingsView::editPassword(const QString& text) {
    passwordProblem = text.isEmpty() ? tr("Enter a password: the camera logs in with it.") : QString();
    showProblems();
}

void SettingsView::commitPassword() {
    if (!password->isModified()) {
        return;
    }
    password->setModified(false);
    if (password->text().isEmpty()) {
        // Refused: the camera would have no password to log in with.
        if (!model.password().isEmpty()) {
            passwordProblem = tr("A password is needed: the previous one is kept.");
            password->setText(model.password());
        }
        showProblems();
        return;
    }
    passwordProblem.clear();
    showProblems();
    // One write per edit, and none when nothing changed.
    if (password->text() != model.password()) {
        model.setPassword(password->text());
    }
}

void SettingsView::commitPort() {
    // Leaving the field untouched judges nothing: a port saved before stays as it is.
    if (!port->isModified()) {
        return;
    }
    bool ok = false;
    const qlonglong value = portLocale().toLongLong(port->text().trimmed(), &ok);
    if (ok && value >= lowestPort && value <= highestPort) {
        portProblem.clear();
        model.setPort(value);
    } else if (ok && value < lowestPort) {
        portProblem = tr("Ports below %1 need administrator rights: choose one from %1 to %2.")
                          .arg(lowestPort)
                          .arg(highestPort);
    } else {
        portProblem = tr("Choose a port from %1 to %2.").arg(lowestPort).arg(highestPort);
    }
    port->setModified(false);
    // Text that is not a port leaves the port as it was.
    port->setText(portLocale().toString(model.port()));
    showProblems();
}

void SettingsView::showProblems() {
    QStringList lines;
    for (const QString* problem : {&userProblem, &passwordProblem, &portProblem}) {
        if (!problem->isEmpty()) {
            lines.append(*problem);
        }
    }
    problems->setText(lines.join(QLatin1Char('\n')));
    problems->setVisible(!lines.isEmpty());
}

/*
 * Builds the receiver's main panel: a header with status and Receive switch, a network picker with
 * one hint line, a folder row, camera settings and activity sections, and a bottom bar with a
 * menu. The constructor lays everything out once and connects model and activity signals to six
 * refresh methods, each rewriting one part from the model's state. It calls all six at the end, so
 * the panel starts consistent. Buttons and menu entries go straight to ReceiverModel slots or are
 * forwarded to the view's guideRequested, settingsRequested, connectionLogRequested and
 * quitRequested.
 */
#include "app/views/PanelView.h"

#include "app/ReceiverModel.h"
#include "app/views/ActivitySection.h"
#include "app/views/CameraSettingsBox.h"
#include "app/views/FirewallRow.h"
#include "app/views/InterfacePicker.h"
#include "app/views/StatusLine.h"
#include "app/widgets/Hint.h"
#include "app/widgets/IconLabel.h"
#include "app/widgets/Icons.h"
#include "app/widgets/MenuButton.h"
#include "app/widgets/StatusLabel.h"
#include "app/widgets/ToggleSwitch.h"
#include "app/widgets/ViewStyle.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the Network and Folder row labels; with the same row spacing, this makes the picker
// and the folder name start at the same x.
constexpr int rowLabelWidth = 64;

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFixedWidth(rowLabelWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ViewStyle::setTextColor(label, ViewStyle::secondary());
    return label;
}

// The kind words that open each picker entry; interfaceText() compares them with the adapter's
// display name. The final return is reached only for a value outside the four enumerators.
QString kindLabel(NetworkInterface::Kind kind) {
    switch (kind) {
    case NetworkInterface::Kind::ethernet:
        return PanelView::tr("Ethernet");
    case NetworkInterface::Kind::wifi:
        return PanelView::tr("Wi-Fi");
    case NetworkInterface::Kind::other:
        return PanelView::tr("Other");
    case NetworkInterface::Kind::loopback:
        return PanelView::tr("This computer (test)");
    }
    return {};
}

// False for an empty optional as well as for any kind other than Wi-Fi.
bool isWifi(const std::optional<NetworkInterface>& networkInterface) {
    return networkInterface && networkInterface->kind == NetworkInterface::Kind::wifi;
}

} // namespace

// showInFileManagerAction starts null and is set when the menu is built below; refreshBottomBar()
// at the end of the constructor dereferences it, so that order must stay.
PanelView::PanelView(ReceiverModel& model, ComputerSetup* setup, QWidget* parent)
    : FittedView(panelWidth, parent)
    , model(model)
    , status(new StatusLabel(this))
    , receiveSwitch(new ToggleSwitch(tr("Receive photos"), this))
    , picker(new InterfacePicker(this))
    , networkHint(new Hint(this))
    , noFolder(new QLabel(tr("None"), this))
    , folder(new IconLabel(Icons::Glyph::folderFill, ViewStyle::secondary(), QString(), ViewStyle::Text::body,
                           Qt::ElideMiddle, 1, this))
    , chooseButton(new QPushButton(tr("Choose…"), this))
    , cameraSettings(new CameraSettingsBox(model, this))
    , activity(new ActivitySection(model, this))
    , setUpCamera(new QPushButton(tr("Set Up Camera…"), this))
    , openInPellicor(new QPushButton(tr("Open in Pellicor"), this))
    , showInFileManager(new QPushButton(tr("Show in File Manager"), this))
    , moreButton(new MenuButton(this))
    , showInFileManagerAction(nullptr) {
    setObjectName(QStringLiteral("panelView"));
    setWindowTitle(tr("Pellicor FTP Server"));
    status->setObjectName(QStringLiteral("statusLine"));
    receiveSwitch->setObjectName(QStringLiteral("receiveSwitch"));
    picker->setObjectName(QStringLiteral("networkPicker"));
    picker->setAccessibleName(tr("Network"));
    networkHint->setObjectName(QStringLiteral("networkHint"));
    noFolder->setObjectName(QStringLiteral("noFolderLabel"));
    ViewStyle::setTextColor(noFolder, ViewStyle::secondary());
    folder->setObjectName(QStringLiteral("folderLabel"));
    chooseButton->setObjectName(QStringLiteral("chooseFolderButton"));
    chooseButton->setAccessibleName(tr("Choose folder"));
    setUpCamera->setObjectName(QStringLiteral("setUpCameraButton"));
    openInPellicor->setObjectName(QStringLiteral("openInPellicorButton"));
    showInFileManager->setObjectName(QStringLiteral("showInFileManagerButton"));
    moreButton->setObjectName(QStringLiteral("moreButton"));

    // Header: symbol, title over status line, the Receive switch.
    auto* cameraSymbol = new QLabel(this);
    cameraSymbol->setObjectName(QStringLiteral("headerSymbol"));
    // The camera symbol is as tall as one line of the title2 text style.
    Icons::apply(cameraSymbol, Icons::Glyph::cameraFill, ViewStyle::secondary(),
                 QFontMetrics(ViewStyle::font(ViewStyle::Text::title2)).height());
    auto* title = new QLabel(tr("Pellicor FTP Server"), this);
    title->setObjectName(QStringLiteral("title"));
    ViewStyle::setTextStyle(title, ViewStyle::Text::headline);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(title);
    titles->addWidget(status);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(cameraSymbol, 0, Qt::AlignVCenter);
    header->addLayout(titles, 1);
    header->addWidget(receiveSwitch, 0, Qt::AlignVCenter);

    // Network block: the row and at most one hint under it.
    auto* networkRow = new QHBoxLayout;
    // The picker and the folder start at the same x.
    networkRow->setSpacing(6);
    QLabel* networkTitle = rowLabel(tr("Network"), this);
    // As buddy, the Network label gives the picker its focus shortcut and its label for assistive
    // technology.
    networkTitle->setBuddy(picker);
    networkRow->addWidget(networkTitle);
    networkRow->addWidget(picker, 1);
    auto* network = new QVBoxLayout;
    network->setSpacing(6);
    network->addLayout(networkRow);
    network->addWidget(networkHint);
    if (setup != nullptr) {
        // The firewall row sits under the hint only when a ComputerSetup was given.
        network->addWidget(new FirewallRow(*setup, model, FirewallRow::Mode::panel, this));
    }

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(6);
    auto* folderTitle = rowLabel(tr("Folder"), this);
    folderRow->addWidget(folderTitle);
    // noFolder and folder share the slot: refreshFolder() shows exactly one of them.
    folderRow->addWidget(noFolder);
    folderRow->addWidget(folder, 1);
    folderRow->addStretch(0);
    folderRow->addWidget(chooseButton);

    // Bottom bar: the folder's button and the menu.
    auto* menu = new QMenu(moreButton);
    menu->setObjectName(QStringLiteral("moreMenu"));
    // This entry and setUpCamera both emit guideRequested, so the guide stays reachable from the
    // menu when refreshSetUpButton() hides the button.
    QAction* guide = menu->addAction(tr("Camera Setup…"));
    guide->setObjectName(QStringLiteral("cameraSetupAction"));
    QAction* settings = menu->addAction(tr("Settings…"));
    settings->setObjectName(QStringLiteral("settingsAction"));
    QAction* connectionLog = menu->addAction(tr("Connection Log…"));
    connectionLog->setObjectName(QStringLiteral("connectionLogAction"));
    showInFileManagerAction = menu->addAction(tr("Show in File Manager"));
    showInFileManagerAction->setObjectName(QStringLiteral("showInFileManagerAction"));
    menu->addSeparator();
    QAction* quit = menu->addAction(tr("Quit Pellicor FTP Server"));
    quit->setObjectName(QStringLiteral("quitAction"));
    moreButton->setMenu(menu);
    moreButton->setAccessibleName(tr("More actions"));
    Icons::apply(moreButton, Icons::Glyph::ellipsisCircle, ViewStyle::secondary());
    auto* bottomBar = new QHBoxLayout;
    bottomBar->addWidget(setUpCamera);
    bottomBar->addWidget(openInPellicor);
    bottomBar->addWidget(showInFileManager);
    bottomBar->addStretch(1);
    bottomBar->addWidget(moreButton);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(ViewStyle::divider(this));
    column->addLayout(network);
    column->addLayout(folderRow);
    column->addWidget(cameraSettings);
    column->addWidget(activity);
    column->addWidget(ViewStyle::divider(this));
    column->addLayout(bottomBar);

    // clicked, unlike toggled, fires only for the user's action, so refreshHeader()'s own
    // setChecked() never starts or stops the server.
    connect(receiveSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        if (on) {
            this->model.start();
        } else {
            this->model.stop();
        }
        // The switch shows the outcome, not the wish: a failed start leaves it off.
        refreshHeader();
    });
    // activated fires only for the user's choice, and refreshNetwork() also rebuilds the list
    // under a QSignalBlocker. The item data is the interface name, also for the not-connected
    // entry, so choosing that entry again stores the same name.
    connect(picker, &QComboBox::activated, this,
            [this](int index) { this->model.setInterfaceName(picker->itemData(index).toString()); });
    connect(chooseButton, &QPushButton::clicked, &model, &ReceiverModel::chooseFolder);
    connect(openInPellicor, &QPushButton::clicked, &model, &ReceiverModel::openInMainApplication);
    connect(showInFileManager, &QPushButton::clicked, &model, &ReceiverModel::revealFolder);
    connect(showInFileManagerAction, &QAction::triggered, &model, &ReceiverModel::revealFolder);
    connect(guide, &QAction::triggered, this, &PanelView::guideRequested);
    connect(setUpCamera, &QPushButton::clicked, this, &PanelView::guideRequested);
    connect(settings, &QAction::triggered, this, &PanelView::settingsRequested);
    connect(connectionLog, &QAction::triggered, this, &PanelView::connectionLogRequested);
    connect(quit, &QAction::triggered, this, &PanelView::quitRequested);

    // canStart depends on the folder, the interfaces and the login.
    for (auto signal :
         {&ReceiverModel::statusChanged, &ReceiverModel::folderChanged, &ReceiverModel::interfacesChanged,
          &ReceiverModel::interfaceNameChanged, &ReceiverModel::usernameChanged,
          &ReceiverModel::passwordChanged, &ReceiverModel::passwordStateChanged}) {
        connect(&model, signal, this, &PanelView::refreshHeader);
    }
    // The picker and its hint depend on the status, the interface list, the chosen name and, for
    // Wi-Fi, the encryption mode.
    for (auto signal : {&ReceiverModel::statusChanged, &ReceiverModel::interfacesChanged,
                        &ReceiverModel::interfaceNameChanged}) {
        connect(&model, signal, this, &PanelView::refreshNetwork);
    }
    connect(&model.cameraCertificate(), &CameraCertificate::modeChanged, this, &PanelView::refreshNetwork);
    for (auto signal : {&ReceiverModel::statusChanged, &ReceiverModel::folderChanged}) {
        connect(&model, signal, this, &PanelView::refreshFolder);
    }
    // The activity section shows while running or once anything has been received, noted or
    // blocked; these four signals cover those conditions.
    connect(&model, &ReceiverModel::statusChanged, this, &PanelView::refreshActivityVisibility);
    for (auto signal : {&ReceiverActivity::receivedCountChanged, &ReceiverActivity::noticesChanged,
                        &ReceiverActivity::blockedClientsChanged}) {
        connect(&model.activity(), signal, this, &PanelView::refreshActivityVisibility);
    }
    // Only folderChanged triggers this; mainApplicationURL() is re-read in showEvent().
    connect(&model, &ReceiverModel::folderChanged, this, &PanelView::refreshBottomBar);
    for (auto signal : {&ReceiverModel::folderChanged, &ReceiverModel::passwordChanged,
                        &ReceiverModel::cameraReceivedChanged}) {
        connect(&model, signal, this, &PanelView::refreshSetUpButton);
    }

    // Each refresh runs once so the panel is right before the first change arrives.
    refreshHeader();
    refreshNetwork();
    refreshFolder();
    refreshActivityVisibility();
    refreshBottomBar();
    refreshSetUpButton();
}

QString PanelView::interfaceText(const NetworkInterface& networkInterface) {
    const QString label = kindLabel(networkInterface.kind);
    QString text = label;
    const QString displayName = QString::fromStdString(networkInterface.displayName);
    if (displayName != label && networkInterface.kind != NetworkInterface::Kind::loopback) {
        text += QStringLiteral(" · ") + displayName;
    }
    text += QStringLiteral(" — ");
    text += networkInterface.addresses.empty() ? tr("no address yet")
                                               : QString::fromStdString(networkInterface.addresses.front());
    return text;
}

void PanelView::paintEvent(QPaintEvent* event) {
    FittedView::paintEvent(event);
    if (!windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return;
    }
    // A drop-down has no window frame: a thin border keeps it apart from a
    // window of the same colour behind it.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Active, QPalette::Shadow));
    // adjusted(0, 0, -1, -1) keeps the one-pixel pen on the last column and row inside the widget
    // instead of past its right and bottom edges.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PanelView::showEvent(QShowEvent* event) {
    FittedView::showEvent(event);
    // The network may have changed while the panel was closed.
    model.refreshInterfaces();
    // mainApplicationURL() is reported by no connected signal, so each opening re-reads it here.
    refreshBottomBar();
}

void PanelView::refreshHeader() {
    const bool running = model.status().kind == ReceiverModel::Status::Kind::running;
    // StatusLine::of() turns the model's state into text and an optional glyph; without a glyph,
    // the status is shown as plain text.
    const StatusLine line = StatusLine::of(model);
    if (line.glyph) {
        status->showLabel(*line.glyph, line.color, line.text);
    } else {
        status->showPlainText(line.text);
    }
    receiveSwitch->setChecked(running);
    // It can always be turned off.
    receiveSwitch->setEnabled(running || model.canStart());
    receiveSwitch->setToolTip(running ? tr("Stop receiving") : tr("Start receiving"));
}

void PanelView::refreshNetwork() {
    const std::optional<QString>& chosen = model.interfaceName();
    const std::optional<NetworkInterface> selected = model.selectedInterface();
    {
        // Signals stay blocked while the list is cleared and refilled, so the index changes this
        // causes reach no handler.
        const QSignalBlocker blocker(picker);
        picker->clear();
        for (const NetworkInterface& networkInterface : model.interfaces()) {
            picker->addItem(interfaceText(networkInterface), QString::fromStdString(networkInterface.name));
        }
        // The stored choice stays visible while its interface is away.
        if (chosen && !selected) {
            picker->addItem(tr("%1 – not connected").arg(*chosen), *chosen);
        }
        // findData() gives -1 for a name no entry carries, and -1 leaves no entry current, as does
        // having no stored choice. Example: with stored eth1 unplugged, the entries are the
        // present interfaces plus "eth1 – not connected", which becomes current.
        picker->setCurrentIndex(chosen ? picker->findData(*chosen) : -1);
    }
    // Locked while running, like the folder's Choose button.
    picker->setEnabled(model.status().kind != ReceiverModel::Status::Kind::running);

    const bool running = model.status().kind == ReceiverModel::Status::Kind::running;
    const ReceiverModel::Link link = model.chosenLink();
    // At most one hint, by precedence: a cable out, then a lost address while running, then the
    // Wi-Fi encryption note, a self-assigned address, no address, and no interfaces at all;
    // otherwise the hint is hidden. A Wi-Fi port without an address therefore gets the encryption
    // note.
    if (link == ReceiverModel::Link::cableOut) {
        // Whether the text speaks of Wi-Fi or of the cable follows chosenInterface(), read
        // separately from selected.
        const bool wifi = isWifi(model.chosenInterface());
        // While running, the hint is orange and says receiving resumes by itself; when stopped, it
        // is grey with only the short sentence.
        if (running) {
            networkHint->setHint(
                Icons::Glyph::cableSlash, ViewStyle::orange(),
                wifi ? tr("Wi-Fi is not connected. Receiving resumes by itself when it is "
                          "back.")
                     : tr("The cable is out. Receiving resumes by itself when it is back in."));
        } else {
            networkHint->setHint(Icons::Glyph::cableSlash, ViewStyle::secondary(),
                                 wifi ? tr("Wi-Fi is not connected.") : tr("The cable is out."));
        }
    } else if (running && link == ReceiverModel::Link::noAddress) {
        networkHint->setHint(Icons::Glyph::warningFill, ViewStyle::orange(),
                             tr("This port lost its address. Receiving resumes by itself once it has one "
                                "again."));
    } else if (selected && selected->kind == NetworkInterface::Kind::wifi) {
        // What crosses the Wi-Fi in the clear follows the encryption setting.
        switch (model.cameraCertificate().mode()) {
        case CameraCertificate::Mode::off:
            networkHint->setHint(Icons::Glyph::lockWarning, ViewStyle::orange(),
                                 tr("Wi-Fi: FTP is unencrypted. Use a network you trust."));
            break;
        case CameraCertificate::Mode::allowed:
            networkHint->setHint(Icons::Glyph::lockWarning, ViewStyle::orange(),
                                 tr("Wi-Fi: a camera set to plain FTP sends unencrypted. Use a network you "
                                    "trust, or set the camera to FTPS."));
            break;
        case CameraCertificate::Mode::required:
            networkHint->setHint(Icons::Glyph::lockShieldFill, ViewStyle::secondary(),
                                 tr("Wi-Fi: photos and password travel encrypted (FTPS)."));
            break;
        }
    } else if (selected && selected->isSelfAssigned()) {
        networkHint->setHint(Icons::Glyph::info, ViewStyle::secondary(),
                             tr("Self-assigned address. For a direct cable, set one manually."));
    } else if (selected && selected->addresses.empty()) {
        // The guide's second step on the cable route gives the port its address.
        networkHint->setHint(Icons::Glyph::info, ViewStyle::secondary(),
                             tr("This port has no address yet. Camera Setup, step 2, gives it one."));
    } else if (!selected && model.interfaces().empty()) {
        networkHint->setHint(Icons::Glyph::cableSlash, ViewStyle::secondary(),
                             tr("Connect the camera by Ethernet, or join a Wi-Fi network."));
    } else {
        networkHint->setVisible(false);
    }
}

void PanelView::refreshFolder() {
    const std::optional<QString>& path = model.folder();
    noFolder->setVisible(!path);
    folder->setVisible(path.has_value());
    if (path) {
        const QString name = QFileInfo(*path).fileName();
        // QFileInfo("/").fileName() is empty, so a root folder shows its whole path; the tooltip
        // always holds the full path.
        folder->setText(name.isEmpty() ? *path : name);
        folder->setToolTip(*path);
    }
    chooseButton->setEnabled(model.status().kind != ReceiverModel::Status::Kind::running);
}

void PanelView::refreshActivityVisibility() {
    // Hidden only when stopped with nothing received, no notices and no blocked clients.
    activity->setVisible(model.status().kind == ReceiverModel::Status::Kind::running ||
                         model.activity().receivedCount() > 0 || !model.activity().notices().empty() ||
                         !model.activity().blockedClients().empty());
}

void PanelView::refreshBottomBar() {
    const bool hasFolder = model.folder().has_value();
    const bool hasApplication = model.mainApplicationURL().has_value();
    // With a folder, exactly one of the two buttons shows, and the menu's Show in File Manager
    // appears only beside the main-application button, so the file manager stays reachable either
    // way. Without a folder, all three are hidden.
    openInPellicor->setVisible(hasFolder && hasApplication);
    showInFileManager->setVisible(hasFolder && !hasApplication);
    showInFileManagerAction->setVisible(hasFolder && hasApplication);
}

void PanelView::refreshSetUpButton() {
    // Shown until a folder is set, the password is non-empty and a camera has been received; the
    // menu's Camera Setup entry remains either way.
    setUpCamera->setVisible(!model.folder() || model.password().isEmpty() || !model.cameraReceived());
}

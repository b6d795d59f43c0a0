/*
 * Builds the camera set-up guide window: a two-segment route switch, a column of numbered steps
 * for each route, and a shared FTP profile step and folder step whose values come from the
 * ReceiverModel. The constructor creates every widget once. It connects the model, certificate,
 * eye button and optional ComputerSetup signals to refresh(), which rewrites all changing text and
 * shows only the chosen route's steps. The route is held in currentRoute; setRoute() stores it and
 * calls refresh(), and here it is called by the segment toggles and by the first showEvent(). With
 * a non-null setup, addComputerSetup() adds the port-address row, the Wi-Fi network line and the
 * firewall row, and refresh() then also drives those.
 */
#include "app/views/GuideView.h"

#include "app/CameraCertificate.h"
#include "app/ComputerSetup.h"
#include "app/ReceiverModel.h"
#include "app/views/CertificateBox.h"
#include "app/views/FirewallRow.h"
#include "app/views/GuideStep.h"
#include "app/views/PortSetupRow.h"
#include "app/widgets/EyeButton.h"
#include "app/widgets/SegmentButton.h"
#include "app/widgets/ValueGrid.h"
#include "app/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

// profileStep and folderStep start numbered 4 and 5, the cable route's numbers; refresh()
// renumbers them to 3 and 4 on the Wi-Fi route, which has one step fewer.
GuideView::GuideView(ReceiverModel& model, ComputerSetup* setup, QWidget* parent)
    : FittedView(guideWidth, parent)
    , model(model)
    , setup(setup)
    , ethernetButton(new SegmentButton(tr("Ethernet cable"), this))
    , wifiButton(new SegmentButton(tr("Wi-Fi"), this))
    , ethernetSteps(ViewStyle::column("ethernetSteps", 12, this))
    , wifiSteps(ViewStyle::column("wifiSteps", 12, this))
    , profileStep(new GuideStep(4, tr("Camera: FTP server profile"), this))
    , folderStep(new GuideStep(5, tr("Computer: choose a folder, switch on Receive"), this))
    , eye(new EyeButton(this)) {
    setObjectName(QStringLiteral("guideView"));
    setWindowTitle(tr("Camera Setup"));
    ethernetButton->setObjectName(QStringLiteral("ethernetRouteButton"));
    wifiButton->setObjectName(QStringLiteral("wifiRouteButton"));
    profileStep->setObjectName(QStringLiteral("profileStep"));
    folderStep->setObjectName(QStringLiteral("folderStep"));
    eye->setObjectName(QStringLiteral("passwordEyeButton"));

    // The segmented control.
    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("routeControl"));
    segments->setAccessibleName(tr("Connection"));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // No exclusive button group: it would take the unchosen segment out of
    // the Tab order. refresh() checks the chosen one and unchecks the other.
    for (QPushButton* button : {ethernetButton, wifiButton}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segmentRow->addWidget(button);
    }
    // Two joined segments; the chosen one in the accent colour.
    const QString segment = QStringLiteral(
        "QPushButton { border: 1px solid palette(mid); background: palette(button); padding: 4px 8px; %1 }"
        "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text);"
        " border-color: palette(highlight); }");
    // %1 takes each segment's own corners: the left one is rounded on its left, the right one on
    // its right. The right one also loses its left border, so the joint between them is one border
    // wide instead of two.
    ethernetButton->setStyleSheet(
        segment.arg(QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;")));
    wifiButton->setStyleSheet(segment.arg(
        QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px; border-left: none;")));
    // This runs before the toggled handlers below are connected, so it does not call setRoute().
    // It only matches the default currentRoute, and refresh() at the end sets both segments again
    // anyway.
    ethernetButton->setChecked(true);

    // The cable route.
    auto* connect1 = new GuideStep(1, tr("Connect the camera to the computer"), ethernetSteps);
    connect1->addText(
        tr("A cable straight from the camera (or its transmitter) to the computer’s Ethernet port "
           "or a USB Ethernet adapter."));
    auto* address = new GuideStep(2, tr("Computer: give the Ethernet port an address"), ethernetSteps);
    address->addText(tr("Settings ▸ Network ▸ the wired connection ▸ IPv4: Manual."));
    auto* computerGrid = new ValueGrid(address);
    computerGrid->addRow(tr("IP address"), QStringLiteral("10.1.0.1"));
    computerGrid->addRow(tr("Subnet mask"), QStringLiteral("255.255.255.0"));
    computerGrid->addRow(tr("Router"), tr("empty"));
    address->addWidget(computerGrid);
    auto* openSettings = new QPushButton(tr("Open Network Settings"), address);
    openSettings->setObjectName(QStringLiteral("openNetworkSettingsButton"));
    address->addWidget(openSettings);
    // Where no settings program is installed, the text above says what to do.
    openSettings->setVisible(model.canOpenNetworkSettings());
    auto* camera = new GuideStep(3, tr("Camera: TCP/IP"), ethernetSteps);
    auto* cameraGrid = new ValueGrid(camera);
    cameraGrid->addRow(tr("Obtain automatically"), tr("Off"));
    cameraGrid->addRow(tr("IP address"), QStringLiteral("10.1.0.2"));
    cameraGrid->addRow(tr("Subnet mask"), QStringLiteral("255.255.255.0"));
    cameraGrid->addRow(tr("Gateway, DNS"), tr("Off"));
    camera->addWidget(cameraGrid);
    // The steps carry their numbers from construction, so this loop only places them, and its
    // order must match 1, 2, 3.
    for (GuideStep* step : {connect1, address, camera}) {
        ethernetSteps->layout()->addWidget(step);
    }

    // The Wi-Fi route.
    auto* sameNetwork = new GuideStep(1, tr("Computer and camera on the same Wi-Fi"), wifiSteps);
    sameNetwork->addText(tr("The camera gets its address automatically (DHCP)."));
    auto* tight = new GuideStep(2, tr("Keep it tight"), wifiSteps);
    tight->setContentSpacing(4);
    // Left empty here; every refresh() writes the sentence that matches the certificate mode.
    wifiSecurityText = tight->addText(QString());
    wifiSecurityText->setObjectName(QStringLiteral("wifiSecurityText"));
    tight->addText(tr("Only the password’s holder can send, the first camera locks out all others, and wrong "
                      "passwords block the sender."),
                   true);
    for (GuideStep* step : {sameNetwork, tight}) {
        wifiSteps->layout()->addWidget(step);
    }

    // The profile, common to both routes.
    auto* profile = new ValueGrid(profileStep);
    profile->setObjectName(QStringLiteral("profileGrid"));
    QLabel* serverType = profile->addRow(tr("Server type"), QStringLiteral("FTP"));
    // These value rows start empty and are kept as members because refresh() rewrites them on each
    // model change; the eye button is handed to the password row.
    serverAddressValue = profile->addRow(tr("Server address"), QString());
    serverAddressValue->setObjectName(QStringLiteral("serverAddressValue"));
    portValue = profile->addRow(tr("Port"), QString());
    portValue->setObjectName(QStringLiteral("portValue"));
    profile->addRow(tr("Passive mode"), tr("On"));
    profile->addRow(tr("Anonymous login"), tr("Off"));
    userValue = profile->addRow(tr("User"), QString());
    userValue->setObjectName(QStringLiteral("userValue"));
    passwordValue = profile->addRow(tr("Password"), QString(), eye);
    passwordValue->setObjectName(QStringLiteral("passwordValue"));
    profile->addRow(tr("Folder"), tr("any"));
    profileStep->setContentSpacing(4);
    profileStep->addWidget(profile);
    // Cameras ask for a folder; the server takes whatever they send.
    QLabel* folderNote = profileStep->addText(
        tr("Folder “any”: whatever the camera’s folder setting says, photos go into the folder chosen in "
           "the panel."),
        true);
    folderNote->setObjectName(QStringLiteral("folderNoteText"));
    // FTPS: the server type while encryption is on, and the certificate the camera imports.
    const auto showServerType = [this, serverType] {
        serverType->setText(this->model.cameraCertificate().isOn() ? tr("FTPS (explicit)")
                                                                   : QStringLiteral("FTP"));
    };
    // Two handlers on the same signal: the lambda updates the server type row, and refresh()
    // updates the Wi-Fi security sentence. The direct call after them sets the row for the mode
    // already in force, as modeChanged reports only later changes.
    connect(&model.cameraCertificate(), &CameraCertificate::modeChanged, this, showServerType);
    connect(&model.cameraCertificate(), &CameraCertificate::modeChanged, this, &GuideView::refresh);
    showServerType();
    profileStep->addWidget(new CertificateBox(model, true, profileStep), true);
    // The values of all the steps start at one x.
    ValueGrid::alignValues({computerGrid, cameraGrid, profile});
    // The server's login policy: five wrong passwords block for 60 s, each
    // further five block twice as long as the last time, up to an hour.
    QLabel* wrongPasswords =
        profileStep->addText(tr("Anonymous login must be off, or the camera is refused. 5 wrong passwords "
                                "block it for 60 seconds; each further 5 double the time, up to an hour."),
                             true);
    wrongPasswords->setObjectName(QStringLiteral("wrongPasswordsText"));
    // Filled by refresh() with the listening port and the passive port range; when setup is
    // present, refresh() may hide it in favour of the firewall row.
    firewallText = folderStep->addText(QString());
    firewallText->setObjectName(QStringLiteral("firewallText"));

    // On a small screen the steps scroll, so that the last one can be reached.
    auto* column = new QVBoxLayout(scrollingContent());
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(segments);
    // Both route columns stay in the layout at all times; refresh() shows one and hides the other,
    // so switching routes rebuilds nothing.
    column->addWidget(ethernetSteps);
    column->addWidget(wifiSteps);
    column->addWidget(ViewStyle::divider(this));
    column->addWidget(profileStep);
    column->addWidget(folderStep);

    // Toggled, not clicked: assistive technology's Toggle action checks a segment without a click.
    connect(ethernetButton, &QPushButton::toggled, this, [this](bool checked) {
        // Only the segment being checked acts. When Wi-Fi is clicked, wifiButton toggles on and
        // setRoute(wifi) runs refresh(), which unchecks ethernetButton. That toggled(false) is
        // ignored, and wifiButton is already checked, so nothing loops.
        if (checked) {
            setRoute(Route::ethernet);
        }
    });
    connect(wifiButton, &QPushButton::toggled, this, [this](bool checked) {
        if (checked) {
            setRoute(Route::wifi);
        }
    });
    connect(openSettings, &QPushButton::clicked, &model, &ReceiverModel::openNetworkSettings);
    connect(eye, &EyeButton::revealedChanged, this, &GuideView::refresh);
    // The port, user, password and interface signals cover every value refresh() writes;
    // statusChanged also triggers a full rewrite.
    for (auto signal : {&ReceiverModel::portChanged, &ReceiverModel::statusChanged,
                        &ReceiverModel::usernameChanged, &ReceiverModel::passwordChanged,
                        &ReceiverModel::interfacesChanged, &ReceiverModel::interfaceNameChanged}) {
        connect(&model, signal, this, &GuideView::refresh);
    }
    // This must run before the first refresh(): refresh() writes wifiNetworkText whenever setup is
    // non-null, and addComputerSetup() is the only place that creates it.
    if (setup != nullptr) {
        addComputerSetup(address, sameNetwork);
    }
    refresh();
}

// Requires a non-null setup, which it dereferences, and is called once, from the constructor. The
// port row joins the address step, the network line the Wi-Fi route's first step, the firewall row
// the folder step, and both setup signals feed refresh().
void GuideView::addComputerSetup(GuideStep* addressStep, GuideStep* wifiStep) {
    addressStep->addWidget(new PortSetupRow(*setup, addressStep), true);
    wifiNetworkText = wifiStep->addText(QString());
    wifiNetworkText->setObjectName(QStringLiteral("wifiNetworkText"));
    folderStep->addWidget(new FirewallRow(*setup, model, FirewallRow::Mode::guide, folderStep), true);
    connect(setup, &ComputerSetup::firewallChanged, this, &GuideView::refresh);
    connect(setup, &ComputerSetup::wifiNetworkChanged, this, &GuideView::refresh);
}

// Refreshes even when the route is unchanged, which just rewrites everything once more.
void GuideView::setRoute(Route route) {
    currentRoute = route;
    refresh();
}

QString GuideView::serverAddress(const ReceiverModel& model, Route route) {
    const std::optional<NetworkInterface> selected = model.selectedInterface();
    const QString none = QStringLiteral("–");
    // Dereferences selected, so it is only called after selected is known to hold a value.
    const auto firstAddress = [&] {
        return selected->addresses.empty() ? none : QString::fromStdString(selected->addresses.front());
    };
    switch (route) {
    case Route::ethernet:
        // The address the guide recommends for the computer, until a cable
        // port is chosen and has an address of its own.
        if (!selected || selected->kind != NetworkInterface::Kind::ethernet || selected->addresses.empty()) {
            return QStringLiteral("10.1.0.1");
        }
        return firstAddress();
    case Route::wifi:
        return selected ? firstAddress() : none;
    }
    // Reached only for a Route value outside the two enumerators.
    return none;
}

void GuideView::showEvent(QShowEvent* event) {
    FittedView::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore from minimised, and does
    // not count as a new opening; a show requested by the application does.
    if (setup != nullptr && !event->spontaneous()) {
        // Each opening reads the computer again; what earlier clicks said is past.
        setup->reopen();
    }
    // Only the first show picks the route, from the selected interface: Wi-Fi selects the Wi-Fi
    // route, and anything else keeps the cable default. Later shows keep the route last chosen.
    if (!shown) {
        shown = true;
        const std::optional<NetworkInterface> selected = model.selectedInterface();
        if (selected && selected->kind == NetworkInterface::Kind::wifi) {
            setRoute(Route::wifi);
        }
    }
}

void GuideView::hideEvent(QHideEvent* event) {
    // A password shown in clear is hidden again before anyone sees the window next.
    eye->conceal();
    FittedView::hideEvent(event);
}

// Rewrites every changing part from the model, so it can run any number of times after the
// constructor. Numbering: the cable route has three steps, so the profile is 4 and the folder 5;
// Wi-Fi has two, giving 3 and 4.
void GuideView::refresh() {
    const bool ethernet = currentRoute == Route::ethernet;
    ethernetButton->setChecked(ethernet);
    wifiButton->setChecked(!ethernet);
    ethernetSteps->setVisible(ethernet);
    wifiSteps->setVisible(!ethernet);
    profileStep->setNumber(ethernet ? 4 : 3);
    folderStep->setNumber(ethernet ? 5 : 4);

    serverAddressValue->setText(serverAddress(model, currentRoute));
    portValue->setText(QString::number(model.listeningPort()));
    userValue->setText(model.username());
    // The password appears in clear only while the eye is revealed; otherwise its masked form is
    // shown.
    passwordValue->setText(eye->isRevealed() ? model.password() : ViewStyle::masked(model.password()));
    // A default-constructed range supplies the passive ports the sentence names; with a listening
    // port of 2121 it reads "TCP port 2121 and ports" followed by the range's lower and upper
    // ends.
    const ServerConfiguration::PortRange passive;
    firewallText->setText(tr("If a firewall runs on this computer, let it accept TCP port %1 and ports "
                             "%2–%3.")
                              .arg(model.listeningPort())
                              .arg(passive.lower)
                              .arg(passive.upper));
    // One sentence per certificate mode, the same mode the server type row follows.
    switch (model.cameraCertificate().mode()) {
    case CameraCertificate::Mode::off:
        wifiSecurityText->setText(tr("FTP sends photos and password unencrypted. Use a network you trust, "
                                     "such as your own or a phone hotspot, not open press-room Wi-Fi."));
        break;
    case CameraCertificate::Mode::allowed:
        wifiSecurityText->setText(
            tr("Encryption is allowed: a camera set to FTPS sends photos and password encrypted, one set to "
               "plain FTP sends them unencrypted. With plain FTP, use a network you trust, such as your own "
               "or a phone hotspot, not open press-room Wi-Fi."));
        break;
    case CameraCertificate::Mode::required:
        wifiSecurityText->setText(tr("Encryption is required: photos and password travel encrypted (FTPS), "
                                     "and a camera that does not encrypt is refused."));
        break;
    }
    if (setup != nullptr) {
        // The firewall's own answer replaces the general sentence.
        firewallText->setVisible(setup->firewall().kind == ComputerSetup::FirewallCheck::Kind::none);
        const std::optional<QString>& network = setup->wifiNetwork();
        // With no network known, the line is hidden; value_or() still gives arg() a string, so the
        // hidden text stays well-formed.
        wifiNetworkText->setVisible(network.has_value());
        wifiNetworkText->setText(
            tr("This computer is on the Wi-Fi network “%1”: choose the same one on the camera.")
                .arg(network.value_or(QString())));
    }
}

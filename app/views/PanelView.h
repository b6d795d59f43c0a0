#pragma once

#include "app/widgets/FittedView.h"

#include "core/NetworkInterface.h"

class ActivitySection;
class CameraSettingsBox;
class ComputerSetup;
class Hint;
class MenuButton;
class IconLabel;
class QAction;
class InterfacePicker;
class QLabel;
class QPushButton;
class QToolButton;
class ReceiverModel;
class StatusLabel;
class ToggleSwitch;

// The panel under the tray icon: whether receiving is on and why not, the
// Receive switch, the network and folder choices, what to type into the
// camera, what has arrived, and the way to the guide, the settings and the
// main photo application. Holds no state: it shows the model and follows
// each of its changes at once.
class PanelView : public FittedView {
    Q_OBJECT

public:
    static constexpr int panelWidth = 360;

    // With `setup`, a hint line under the network row says while receiving
    // that the firewall blocks the camera, with the button that opens it.
    explicit PanelView(ReceiverModel& model, ComputerSetup* setup = nullptr, QWidget* parent = nullptr);

    // The picker's text for an interface, e.g. "Ethernet · USB LAN — 10.1.0.1".
    static QString interfaceText(const NetworkInterface& networkInterface);

Q_SIGNALS:
    void guideRequested();
    void settingsRequested();
    void connectionLogRequested();
    void quitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshHeader();
    void refreshNetwork();
    void refreshFolder();
    void refreshActivityVisibility();
    void refreshBottomBar();
    // The way to the guide stays in sight until the camera is set up.
    void refreshSetUpButton();

    ReceiverModel& model;
    StatusLabel* status;
    ToggleSwitch* receiveSwitch;
    InterfacePicker* picker;
    Hint* networkHint;
    QLabel* noFolder;
    IconLabel* folder;
    QPushButton* chooseButton;
    CameraSettingsBox* cameraSettings;
    ActivitySection* activity;
    QPushButton* setUpCamera;
    QPushButton* openInPellicor;
    QPushButton* showInFileManager;
    MenuButton* moreButton;
    QAction* showInFileManagerAction;
};

#pragma once

#include "app/widgets/FittedView.h"

class ComputerSetup;
class EyeButton;
class GuideStep;
class QLabel;
class QPushButton;
class QWidget;
class ReceiverModel;

// The camera set-up guide: numbered steps for a direct Ethernet cable or a
// shared Wi-Fi network, and the camera's FTP server profile filled in from
// the settings. Reads the model only; the route is its own choice.
class GuideView : public FittedView {
    Q_OBJECT

public:
    enum class Route { ethernet, wifi };
    static constexpr int guideWidth = 460;

    // With `setup`, the guide also does the computer's half itself (the
    // port's address, the firewall) and names the Wi-Fi network.
    explicit GuideView(ReceiverModel& model, ComputerSetup* setup = nullptr, QWidget* parent = nullptr);

    Route route() const { return currentRoute; }
    void setRoute(Route route);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The address the camera must send to on a route.
    static QString serverAddress(const ReceiverModel& model, Route route);
    void refresh();
    void addComputerSetup(GuideStep* addressStep, GuideStep* wifiStep);

    ReceiverModel& model;
    ComputerSetup* setup;
    Route currentRoute = Route::ethernet;
    bool shown = false;
    QPushButton* ethernetButton;
    QPushButton* wifiButton;
    QWidget* ethernetSteps;
    QWidget* wifiSteps;
    GuideStep* profileStep;
    GuideStep* folderStep;
    QLabel* serverAddressValue;
    QLabel* portValue;
    QLabel* userValue;
    QLabel* passwordValue;
    EyeButton* eye;
    QLabel* firewallText;
    // What Wi-Fi means for the photos and the password: follows the encryption setting.
    QLabel* wifiSecurityText = nullptr;
    QLabel* wifiNetworkText = nullptr;
};

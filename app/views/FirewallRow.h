#pragma once

#include <QWidget>

class ComputerSetup;
class Hint;
class QLabel;
class QPushButton;
class ReceiverModel;

// What the firewall does with the camera's connections on the chosen
// interface, and the button that lets them in. In the guide it shows every
// answer (lets in, blocks, needs an administrator, the ufw command); in the
// panel, while receiving, only a block or a firewall it cannot read, as a
// hint line.
class FirewallRow : public QWidget {
    Q_OBJECT

public:
    enum class Mode { guide, panel };

    FirewallRow(ComputerSetup& setup, ReceiverModel& model, Mode mode, QWidget* parent = nullptr);

private:
    void refresh();

    ComputerSetup& setup;
    ReceiverModel& model;
    Mode mode;
    Hint* status;
    QLabel* command;
    QPushButton* allowButton;
    Hint* result;
};

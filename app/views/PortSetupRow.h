#pragma once

#include <QWidget>

class ComputerSetup;
class Hint;
class QPushButton;

// In the guide's cable route: the buttons that give the chosen Ethernet port
// the cable's address through the profile service, or remove that profile
// again, one line on what the last click did or what the port waits for,
// and a line when another user's profile holds the port. Shown only where
// the service manages the port.
class PortSetupRow : public QWidget {
    Q_OBJECT

public:
    explicit PortSetupRow(ComputerSetup& setup, QWidget* parent = nullptr);

private:
    void refresh();

    ComputerSetup& setup;
    QPushButton* setUpButton;
    QPushButton* removeButton;
    Hint* holder;
    Hint* result;
};

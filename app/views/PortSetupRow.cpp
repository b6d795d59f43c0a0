/*
 * Shows the guide's port controls for a ComputerSetup: the two buttons call its setUpPort and
 * removeProfile directly, and two hint lines report who holds the port and how the last request
 * went. The row keeps no state of its own; refresh reads setup.portSetup() once at construction
 * and again on each portSetupChanged, and sets every button's visibility and enabled state and
 * both hints from it. The whole row hides while the state is unavailable, and both buttons work
 * only in the ready state, so no second request starts while one is working.
 */
#include "app/views/PortSetupRow.h"

#include "app/ComputerSetup.h"
#include "app/widgets/Hint.h"
#include "app/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

PortSetupRow::PortSetupRow(ComputerSetup& setup, QWidget* parent)
    : QWidget(parent)
    , setup(setup)
    , setUpButton(new QPushButton(tr("Set Up This Port"), this))
    , removeButton(new QPushButton(tr("Remove"), this))
    , holder(new Hint(this))
    , result(new Hint(this)) {
    setObjectName(QStringLiteral("portSetupRow"));
    holder->setObjectName(QStringLiteral("portHolder"));
    setUpButton->setObjectName(QStringLiteral("setUpPortButton"));
    setUpButton->setAccessibleName(tr("Set up this Ethernet port for the camera"));
    setUpButton->setToolTip(tr("Gives this port the address 10.1.0.1 through NetworkManager"));
    removeButton->setObjectName(QStringLiteral("removePortProfileButton"));
    removeButton->setAccessibleName(tr("Remove the camera’s network profile"));
    removeButton->setToolTip(tr("Deletes the profile “Camera (Pellicor FTP Server)” from NetworkManager"));
    result->setObjectName(QStringLiteral("portSetupResult"));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    buttons->addWidget(setUpButton);
    buttons->addWidget(removeButton);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(holder);
    column->addLayout(buttons);
    column->addWidget(result);

    // The row learns the outcome of a click only through portSetupChanged, never from the call
    // itself.
    connect(setUpButton, &QPushButton::clicked, &setup, &ComputerSetup::setUpPort);
    connect(removeButton, &QPushButton::clicked, &setup, &ComputerSetup::removeProfile);
    connect(&setup, &ComputerSetup::portSetupChanged, this, &PortSetupRow::refresh);
    // Run once here so that the row starts in the right shape even if no change signal comes
    // before the first click.
    refresh();
}

void PortSetupRow::refresh() {
    using Kind = ComputerSetup::PortSetup::Kind;
    const ComputerSetup::PortSetup& state = setup.portSetup();
    setVisible(state.kind != Kind::unavailable);
    const bool idle = state.kind == Kind::ready;
    // Where another user's profile holds the port, setting it up would fail.
    setUpButton->setVisible(!state.othersProfile);
    // Enabled only while ready: in any other kind both buttons stay in sight but greyed, so a
    // click can't start a second request before the first one answers.
    setUpButton->setEnabled(idle);
    // Remove appears only when a profile exists, so there is nothing to remove on a fresh port.
    removeButton->setVisible(state.profileExists);
    removeButton->setEnabled(idle);
    if (state.othersProfile) {
        holder->setHint(Icons::Glyph::lockFill, ViewStyle::secondary(),
                        tr("Another user’s network profile “%1” holds this port: only that user or an "
                           "administrator can change it.")
                            .arg(*state.othersProfile));
    } else {
        holder->setVisible(false);
    }
    // The order decides which line wins: working beats failure and waiting, failure beats waiting,
    // and a success text shows only when none of them hold; e.g. a state with kind working and
    // failed set still reads "Asking…".
    if (state.kind == Kind::working) {
        result->setHint(Icons::Glyph::info, ViewStyle::secondary(), tr("Asking NetworkManager…"));
    } else if (state.failed) {
        result->setHint(Icons::Glyph::warningFill, ViewStyle::orange(), state.result);
    } else if (state.waiting) {
        result->setHint(Icons::Glyph::cableSlash, ViewStyle::secondary(),
                        tr("Waiting for the cable: once the camera is plugged in and on, this port has the "
                           "address %1.")
                            .arg(QString::fromLatin1(NetworkProfiles::portAddress)));
    } else if (state.result.isEmpty()) {
        // An empty result with no flag set means nothing has happened yet, so the result line
        // stays out of sight.
        result->setVisible(false);
    } else {
        result->setHint(Icons::Glyph::checkmark, ViewStyle::green(), state.result);
    }
}

/*
 * Turns the setup's firewall check into a status line, an optional ufw command, an allow button
 * and a line for the result of the last attempt. The button calls the setup's allowInFirewall. The
 * setup's firewall signal and the model's status and port signals all rerun refresh, which
 * rebuilds every part from the current check. The mode changes only the layout and when the row is
 * visible: in the panel the button sits beside the status, and in the guide it sits under the
 * command.
 */
#include "app/views/FirewallRow.h"

#include "app/ComputerSetup.h"
#include "app/ReceiverModel.h"
#include "app/widgets/Hint.h"
#include "app/widgets/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FirewallRow::FirewallRow(ComputerSetup& setup, ReceiverModel& model, Mode mode, QWidget* parent)
    : QWidget(parent)
    , setup(setup)
    , model(model)
    , mode(mode)
    , status(new Hint(this))
    , command(new QLabel(this))
    , allowButton(new QPushButton(tr("Allow in Firewall"), this))
    , result(new Hint(this)) {
    setObjectName(mode == Mode::guide ? QStringLiteral("firewallRow") : QStringLiteral("firewallHint"));
    status->setObjectName(QStringLiteral("firewallStatus"));
    command->setObjectName(QStringLiteral("ufwCommand"));
    command->setAccessibleName(tr("Command that lets the camera through the firewall"));
    command->setTextFormat(Qt::PlainText);
    command->setWordWrap(true);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ViewStyle::setTextStyle(command, ViewStyle::Text::callout, true);
    allowButton->setObjectName(QStringLiteral("allowInFirewallButton"));
    allowButton->setAccessibleName(tr("Allow the camera in the firewall"));
    allowButton->setToolTip(tr("Opens the FTP port and the passive ports in the firewall zone of this "
                               "network, now and permanently; the system may ask for an administrator’s "
                               "password"));
    result->setObjectName(QStringLiteral("firewallResult"));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(status, 1);
    if (mode == Mode::panel) {
        row->addWidget(allowButton, 0, Qt::AlignVCenter);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addLayout(row);
    column->addWidget(command);
    if (mode == Mode::guide) {
        column->addWidget(allowButton, 0, Qt::AlignLeft);
    }
    column->addWidget(result);

    connect(allowButton, &QPushButton::clicked, &setup, &ComputerSetup::allowInFirewall);
    connect(&setup, &ComputerSetup::firewallChanged, this, &FirewallRow::refresh);
    connect(&model, &ReceiverModel::statusChanged, this, &FirewallRow::refresh);
    connect(&model, &ReceiverModel::portChanged, this, &FirewallRow::refresh);
    refresh();
}

void FirewallRow::refresh() {
    using Kind = ComputerSetup::FirewallCheck::Kind;
    const ComputerSetup::FirewallCheck& check = setup.firewall();
    // Blocking covers a firewall that blocks, one being changed, and one that needs an
    // administrator to read.
    const bool blocking =
        check.kind == Kind::blocks || check.kind == Kind::working || check.kind == Kind::needsAdministrator;
    if (mode == Mode::panel) {
        // In the panel the row shows only while the receiver runs and the firewall may be in the
        // way; in the guide every kind but none shows.
        setVisible(blocking && model.status().kind == ReceiverModel::Status::Kind::running);
    } else {
        setVisible(check.kind != Kind::none);
    }
    switch (check.kind) {
    case Kind::none:
        // none leaves the status as it was; the row is hidden in both modes then.
        break;
    case Kind::allows:
        status->setHint(Icons::Glyph::checkmark, ViewStyle::green(), tr("The firewall lets the camera in."));
        break;
    case Kind::blocks:
        status->setHint(Icons::Glyph::warningFill, ViewStyle::orange(),
                        tr("The firewall blocks the camera."));
        break;
    case Kind::needsAdministrator:
        // When no administrator can be asked, the text gives the passive range and the listening
        // port to open by hand. For example, a range of 50000 to 50010 and port 2121 give "TCP
        // ports 50000–50010 and 2121".
        status->setHint(Icons::Glyph::lockFill, ViewStyle::orange(),
                        check.canAsk
                            ? tr("A firewall runs on this computer. Checking or opening it for the camera "
                                 "needs an administrator.")
                            : tr("A firewall runs on this computer. Checking or opening it needs an "
                                 "administrator: ask one to open TCP ports %1–%2 and %3.")
                                  .arg(setup.ports().passiveLower)
                                  .arg(setup.ports().passiveUpper)
                                  .arg(model.listeningPort()));
        break;
    case Kind::working:
        status->setHint(Icons::Glyph::info, ViewStyle::secondary(),
                        tr("Asking the firewall to let the camera in…"));
        break;
    case Kind::ufw:
        status->setHint(Icons::Glyph::info, ViewStyle::secondary(),
                        tr("The firewall is ufw. To let the camera in, run in a terminal:"));
        break;
    }
    command->setVisible(check.kind == Kind::ufw);
    command->setText(check.command);
    // The button is offered for a block and while working, and for a firewall needing an
    // administrator only when the system can ask for one.
    const bool offered = check.kind == Kind::blocks || check.kind == Kind::working ||
                         (check.kind == Kind::needsAdministrator && check.canAsk);
    allowButton->setVisible(offered);
    // It stays visible but disabled while a request runs, so a second one cannot be started.
    allowButton->setEnabled(check.kind != Kind::working);
    // An empty result hides the line; a non-empty one is shown in orange when it failed and in
    // green otherwise.
    if (check.result.isEmpty()) {
        result->setVisible(false);
    } else if (check.failed) {
        result->setHint(Icons::Glyph::warningFill, ViewStyle::orange(), check.result);
    } else {
        result->setHint(Icons::Glyph::checkmark, ViewStyle::green(), check.result);
    }
}

/*
 * Keeps a text file in step with the panel. Each listed model and activity signal calls
 * schedule(), which queues at most one write() on the event loop. write() rebuilds the whole text
 * with describe() and replaces the file through QSaveFile. describe() walks all descendants, keeps
 * the named ones visible relative to the panel, and takes text from the first matching widget kind
 * plus any symbol property.
 */
#include "PanelDump.h"

#include "ElidedLabel.h"
#include "IconLabel.h"
#include "ReceiverModel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QSaveFile>
#include <QTimer>

PanelDump::PanelDump(QWidget& panel, ReceiverModel& model, QString path, QObject* parent)
    : QObject(parent)
    , panel(panel)
    , path(std::move(path)) {
    for (auto signal :
         {&ReceiverModel::interfaceNameChanged, &ReceiverModel::portChanged, &ReceiverModel::usernameChanged,
          &ReceiverModel::passwordChanged, &ReceiverModel::folderChanged, &ReceiverModel::statusChanged,
          &ReceiverModel::interfacesChanged, &ReceiverModel::connectedClientsChanged,
          &ReceiverModel::lockedClientChanged}) {
        connect(&model, signal, this, &PanelDump::schedule);
    }
    for (auto signal : {&ReceiverActivity::blockedClientsChanged, &ReceiverActivity::receivedCountChanged,
                        &ReceiverActivity::receivedBytesChanged, &ReceiverActivity::recentFilesChanged,
                        &ReceiverActivity::noticesChanged}) {
        connect(&model.activity(), signal, this, &PanelDump::schedule);
    }
    // The first write is queued at once, so the file exists before any change.
    schedule();
}

QString PanelDump::describe(const QWidget& panel) {
    QString text;
    for (const QWidget* widget : panel.findChildren<QWidget*>()) {
        // Visibility is judged relative to the panel, so the dump stays right while the panel
        // window itself is hidden.
        if (widget->objectName().isEmpty() || !widget->isVisibleTo(&panel)) {
            continue;
        }
        QString shown;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            shown = label->text();
        } else if (const auto* iconLabel = qobject_cast<const IconLabel*>(widget)) {
            shown = iconLabel->text();
        } else if (const auto* elided = qobject_cast<const ElidedLabel*>(widget)) {
            shown = elided->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            shown = button->text();
        } else if (const auto* picker = qobject_cast<const QComboBox*>(widget)) {
            shown = picker->currentText();
        }
        const QString symbol = widget->property("symbol").toString();
        // With text "Running" and symbol "x" the entry is "Running [x]"; with no text it is just
        // "[x]".
        if (!symbol.isEmpty()) {
            shown += (shown.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("[%1]").arg(symbol);
        }
        if (!shown.isEmpty()) {
            // Newlines become spaces so that each widget stays one line of the file.
            text += widget->objectName() + QLatin1Char('\t') +
                    shown.replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n');
        }
    }
    return text;
}

void PanelDump::schedule() {
    // The pending flag collapses a burst: ten signals in one event-loop pass give one write.
    if (!pending) {
        pending = true;
        // After the views have followed the same change.
        QTimer::singleShot(0, this, &PanelDump::write);
    }
}

void PanelDump::write() {
    pending = false;
    QSaveFile file(path);
    // If the file cannot be opened, nothing is written; pending is already cleared, so the next
    // change tries again.
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        file.write(describe(panel).toUtf8());
        file.commit();
    }
}

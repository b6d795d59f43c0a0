#pragma once

#include <QObject>
#include <QString>

class QWidget;
class ReceiverModel;

// Writes what the panel shows, one "objectName<TAB>text" line per visible
// named label, button, picker and icon, to a file each time the model
// changes: how an automated check of the running application reads the
// panel without screen reading. Made only when PELLICOR_PANEL_DUMP names the
// file. The file is replaced whole, never seen half-written.
class PanelDump : public QObject {
    Q_OBJECT

public:
    PanelDump(QWidget& panel, ReceiverModel& model, QString path, QObject* parent = nullptr);

    // The panel's visible texts as written to the file.
    static QString describe(const QWidget& panel);

private:
    void schedule();
    void write();

    QWidget& panel;
    QString path;
    bool pending = false;
};

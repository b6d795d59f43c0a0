#pragma once

#include <QWidget>

class ConnectionLog;
class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QSortFilterProxyModel;

// The "Connection Log" window: what each camera sent and what it was
// answered, live, one row per line coloured by its outcome, with the refusals
// the camera never shows in plain words. A filter by camera, "Copy All" and
// "Save…" (plain text, as shown; a line beside them says what was copied or
// where it was saved), and how many lines were dropped. It only reads the
// log, which collects whether the window is open or not.
class ConnectionLogWindow : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionLogWindow(ConnectionLog& log, QWidget* parent = nullptr);

    // The lines shown now (the filter applied), one per line of text.
    QString shownText() const;
    // The address shown, or empty for all cameras.
    QString cameraFilter() const;
    void setCameraFilter(const QString& client);
    // Writes the lines shown to `path` and says so, or says why not: what
    // "Save…" does once a file is chosen.
    void saveTo(const QString& path);

private:
    void refreshCameras();
    void refreshDropped();
    void refreshEmpty();
    void copyAll();
    void save();

    ConnectionLog& log;
    QSortFilterProxyModel* filtered;
    QComboBox* camera;
    QLabel* dropped;
    QLabel* empty;
    QListView* list;
    QPushButton* copyButton;
    QPushButton* saveButton;
    QLabel* outcome;
};

#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QMenu;
struct ReceivedFile;

// One received photo in the activity section: its preview (the photo
// symbol until one arrives, and for good when there is none), its name and
// the time it came. A click, Enter or Space opens it; its context menu has
// "Open" and "Show in File Manager". Its tooltip shows the preview larger.
// The accessible name tells the file's name, size and time.
class RecentFileRow : public QWidget {
    Q_OBJECT

public:
    RecentFileRow(const ReceivedFile& file, QString path, QWidget* parent = nullptr);

    const QString& path() const { return filePath; }
    // Shows the preview in the symbol's place, at the symbol's size, and
    // larger in the tooltip; a null image keeps the symbol.
    void setPreview(const QImage& preview);

Q_SIGNALS:
    void openRequested(const QString& path);
    void showRequested(const QString& path);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString filePath;
    QMenu* menu;
    QLabel* icon;
    ElidedLabel* name;
    int iconSide;
    bool pressed = false;
};

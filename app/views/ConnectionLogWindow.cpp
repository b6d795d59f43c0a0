/*
 * Shows the connection log live through a proxy that filters its rows by the camera picked in a
 * combo box, and copies or saves exactly the rows that pass. The log is the source model. The list
 * and every count read the proxy, except the empty notice, which reads the log itself. Log signals
 * rebuild the camera list and the dropped-line count. Proxy signals keep the view pinned to the
 * bottom and enable the buttons only when rows are shown, and a filter change rescrolls and hides
 * the last copy or save message.
 */
#include "app/views/ConnectionLogWindow.h"

#include "app/ConnectionLog.h"
#include "app/widgets/ViewStyle.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

ConnectionLogWindow::ConnectionLogWindow(ConnectionLog& log, QWidget* parent)
    : QWidget(parent)
    , log(log)
    , filtered(new QSortFilterProxyModel(this))
    , camera(new QComboBox(this))
    , dropped(new QLabel(this))
    , empty(new QLabel(tr("No connections yet. Each line a camera sends, and what it is answered, shows "
                          "here."),
                       this))
    , list(new QListView(this))
    , copyButton(new QPushButton(tr("Copy All"), this))
    , saveButton(new QPushButton(tr("Save…"), this))
    , outcome(new QLabel(this)) {
    setObjectName(QStringLiteral("connectionLogWindow"));
    setWindowTitle(tr("Connection Log"));
    camera->setObjectName(QStringLiteral("cameraFilter"));
    dropped->setObjectName(QStringLiteral("droppedLabel"));
    empty->setObjectName(QStringLiteral("emptyLabel"));
    list->setObjectName(QStringLiteral("logList"));
    copyButton->setObjectName(QStringLiteral("copyAllButton"));
    saveButton->setObjectName(QStringLiteral("saveButton"));
    outcome->setObjectName(QStringLiteral("copySaveOutcome"));

    filtered->setSourceModel(&log);
    // The filter tests each row's client address role, not the displayed line.
    filtered->setFilterRole(ConnectionLog::ClientRole);

    auto* cameraTitle = new QLabel(tr("Camera"), this);
    camera->setAccessibleName(tr("Camera"));
    camera->setToolTip(tr("Show the lines of one camera only"));
    camera->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cameraTitle->setBuddy(camera);
    ViewStyle::setTextColor(dropped, ViewStyle::secondary());
    ViewStyle::setTextStyle(dropped, ViewStyle::Text::caption);
    ViewStyle::setTextColor(empty, ViewStyle::secondary());
    ViewStyle::setTextColor(outcome, ViewStyle::secondary());
    ViewStyle::setTextStyle(outcome, ViewStyle::Text::caption);
    outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outcome->hide();
    empty->setWordWrap(true);

    list->setModel(filtered);
    list->setAccessibleName(tr("Connection log"));
    list->setUniformItemSizes(true); // thousands of rows of one height: no measuring each
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setFont(ViewStyle::font(ViewStyle::Text::body, true));
    list->setMinimumSize(560, 240);

    copyButton->setToolTip(tr("Copy the lines shown, as plain text"));
    saveButton->setToolTip(tr("Save the lines shown to a text file"));

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(cameraTitle);
    top->addWidget(camera);
    top->addStretch(1);
    top->addWidget(dropped);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->addWidget(outcome, 1);
    bottom->addWidget(copyButton);
    bottom->addWidget(saveButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addLayout(top);
    layout->addWidget(empty);
    layout->addWidget(list, 1);
    layout->addLayout(bottom);
    resize(760, 440);

    // New lines keep the view at the bottom when it was there.
    auto atBottom = std::make_shared<bool>(true);
    // Read before the rows arrive, because after insertion the maximum has grown and a view at the
    // bottom would look scrolled up. For example, value 500 of maximum 500 counts as at the
    // bottom. The flag is shared with the rowsInserted handler.
    connect(filtered, &QAbstractItemModel::rowsAboutToBeInserted, this, [this, atBottom] {
        const QScrollBar* bar = list->verticalScrollBar();
        *atBottom = bar->value() >= bar->maximum();
    });
    connect(filtered, &QAbstractItemModel::rowsInserted, this, [this, atBottom] {
        if (*atBottom) {
            list->scrollToBottom();
        }
        refreshEmpty();
    });
    connect(filtered, &QAbstractItemModel::rowsRemoved, this, &ConnectionLogWindow::refreshEmpty);
    connect(filtered, &QAbstractItemModel::modelReset, this, &ConnectionLogWindow::refreshEmpty);
    connect(&log, &ConnectionLog::clientsChanged, this, &ConnectionLogWindow::refreshCameras);
    connect(&log, &ConnectionLog::droppedChanged, this, &ConnectionLogWindow::refreshDropped);
    connect(camera, &QComboBox::currentIndexChanged, this, [this] {
        const QString client = cameraFilter();
        filtered->setFilterRegularExpression(
            client.isEmpty() ? QString() : QStringLiteral("^%1$").arg(QRegularExpression::escape(client)));
        list->scrollToBottom();
        refreshEmpty();
        // What was copied or saved were other lines.
        outcome->hide();
    });
    connect(copyButton, &QPushButton::clicked, this, &ConnectionLogWindow::copyAll);
    connect(saveButton, &QPushButton::clicked, this, &ConnectionLogWindow::save);

    refreshCameras();
    refreshDropped();
    refreshEmpty();
    list->scrollToBottom();
}

QString ConnectionLogWindow::cameraFilter() const {
    // Each item's data is its address; "All cameras" holds an empty string.
    return camera->currentData().toString();
}

void ConnectionLogWindow::setCameraFilter(const QString& client) {
    const int index = camera->findData(client);
    // An address not in the list falls back to index 0, all cameras.
    camera->setCurrentIndex(index >= 0 ? index : 0);
}

QString ConnectionLogWindow::shownText() const {
    QString text;
    // Walks the proxy, so only rows passing the filter are included, each followed by a newline;
    // no rows gives an empty string.
    for (int row = 0; row < filtered->rowCount(); ++row) {
        text += filtered->index(row, 0).data(Qt::DisplayRole).toString() + QLatin1Char('\n');
    }
    return text;
}

void ConnectionLogWindow::refreshCameras() {
    const QString chosen = cameraFilter();
    // Blocks currentIndexChanged while the items are cleared and refilled, so the rebuild does not
    // rerun the filter handler. The previous choice is restored by its data, or becomes all
    // cameras when that address is gone.
    const QSignalBlocker quiet(camera);
    camera->clear();
    camera->addItem(tr("All cameras"), QString());
    for (const QString& client : log.clients()) {
        camera->addItem(client, client);
    }
    const int index = camera->findData(chosen);
    camera->setCurrentIndex(index >= 0 ? index : 0);
}

void ConnectionLogWindow::refreshDropped() {
    const quint64 count = log.dropped();
    dropped->setVisible(count > 0);
    // tr takes an int count, so very large counts are clamped to INT_MAX.
    dropped->setText(
        tr("%n earlier line(s) dropped", nullptr, static_cast<int>(std::min<quint64>(count, INT_MAX))));
}

void ConnectionLogWindow::refreshEmpty() {
    const bool none = filtered->rowCount() == 0;
    // The notice depends on the whole log being empty, while the buttons depend on the rows the
    // filter shows. With lines from other cameras only, the notice stays hidden but copy and save
    // are disabled.
    empty->setVisible(log.rowCount() == 0);
    copyButton->setEnabled(!none);
    saveButton->setEnabled(!none);
}

void ConnectionLogWindow::copyAll() {
    QGuiApplication::clipboard()->setText(shownText());
    // Counts the filtered rows, the same rows just copied.
    outcome->setText(tr("Copied %n line(s)", nullptr, filtered->rowCount()));
    outcome->show();
}

void ConnectionLogWindow::save() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Connection Log"), QDir::home().filePath(QStringLiteral("connection-log.txt")),
        tr("Text files (*.txt);;All files (*)"));
    // A cancelled dialog returns an empty path, and nothing is written.
    if (!path.isEmpty()) {
        saveTo(path);
    }
}

void ConnectionLogWindow::saveTo(const QString& path) {
    QSaveFile file(path);
    const QByteArray content = shownText().toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, short write or failed commit leaves any existing file as it was, and the reason comes
    // from errorString.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        outcome->setText(tr("Not saved to %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    } else {
        outcome->setText(tr("Saved to %1").arg(QDir::toNativeSeparators(path)));
    }
    outcome->show();
}

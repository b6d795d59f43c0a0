/*
 * Shows one received file as a clickable row: a preview square that holds a photo glyph until
 * setPreview supplies an image, the saved name elided in the middle, and the local time of
 * arrival. A left click released inside the row, Return, Enter or Space, and the context menu's
 * Open all emit openRequested with the stored path, while Show in File Manager emits
 * showRequested. An empty path disables every way of opening. Because the row takes Tab focus but
 * is a plain widget, it draws its own focus frame when focused.
 */
#include "app/views/RecentFileRow.h"

#include "app/widgets/ElidedLabel.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ViewStyle.h"

#include "core/ReceivedFile.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <chrono>

namespace {

// The preview's side in the tooltip, in device-independent pixels.
constexpr int tooltipSide = 240;

// The system-clock time goes through milliseconds since the epoch into a local QDateTime; only its
// time part is shown, in the locale's short format.
QString timeText(std::chrono::system_clock::time_point date) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds).time(), QLocale::ShortFormat);
}

// The middle square of the picture, as a photo thumbnail is cut.
QPixmap square(const QImage& image, int side, qreal ratio) {
    // Works in device pixels: side 18 at ratio 2 gives 36. A 4000×3000 image expands to 48×36, and
    // the cut starts at x = (48 − 36) / 2 = 6.
    const int pixels = qRound(side * ratio);
    QImage filled = image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap cut = QPixmap::fromImage(
        filled.copy((filled.width() - pixels) / 2, (filled.height() - pixels) / 2, pixels, pixels));
    // With the ratio set, the pixmap paints at side logical pixels while staying sharp on
    // high-density screens.
    cut.setDevicePixelRatio(ratio);
    return cut;
}

// Rich text with the picture inline, as a tooltip shows it.
QString pictureTip(const QImage& image, const QString& text) {
    // Only an image larger than 240 on either side is shrunk, keeping its shape: 4000×3000 becomes
    // 240×180, while a 200×150 image stays as it is.
    const QImage shown =
        image.width() > tooltipSide || image.height() > tooltipSide
            ? image.scaled(tooltipSide, tooltipSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    shown.save(&buffer, "PNG");
    // The PNG travels inside the tooltip as a base64 data URI, so no file is needed; the name is
    // HTML-escaped so that characters such as < or & show literally.
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\"><br>%4")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(shown.width())
        .arg(shown.height())
        .arg(text.toHtmlEscaped());
}

} // namespace

RecentFileRow::RecentFileRow(const ReceivedFile& file, QString path, QWidget* parent)
    : QWidget(parent)
    , filePath(std::move(path))
    , menu(new QMenu(this))
    , icon(new QLabel(this))
    , name(new ElidedLabel(Qt::ElideMiddle, 1, this)) {
    setObjectName(QStringLiteral("recentFile"));
    ViewStyle::setTextStyle(this, ViewStyle::Text::callout);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // The preview's side follows the font's line height, so the square matches the text.
    iconSide = QFontMetrics(font()).height();
    icon->setObjectName(QStringLiteral("recentFilePreview"));
    icon->setFixedSize(iconSide, iconSide);
    Icons::apply(icon, Icons::Glyph::photo, ViewStyle::secondary(), iconSide);
    name->setObjectName(QStringLiteral("recentFileName"));
    const QString savedName = QString::fromStdString(file.savedName);
    name->setText(savedName);
    // The saved name differs from the sent one only when that name was already taken; the tooltip
    // then gives the original.
    if (file.savedName != file.name) {
        name->setToolTip(tr("Sent as %1; that name was taken.").arg(QString::fromStdString(file.name)));
    }
    auto* time = new QLabel(this);
    time->setObjectName(QStringLiteral("recentFileTime"));
    const QString when = timeText(file.date);
    time->setText(when);
    ViewStyle::setTextColor(time, ViewStyle::secondary());
    line->addWidget(icon);
    line->addWidget(name, 1);
    line->addWidget(time);
    // SI units with one decimal, e.g. 2,500,000 bytes read as 2.5 MB in an English locale.
    const QString size = QLocale().formattedDataSize(file.size, 1, QLocale::DataSizeSIFormat);
    setAccessibleName(tr("%1, %2, received at %3").arg(savedName, size, when));
    setAccessibleDescription(tr("Opens the photo"));
    icon->setAccessibleName(savedName);

    menu->setObjectName(QStringLiteral("recentFileMenu"));
    QAction* open = menu->addAction(tr("Open"));
    open->setObjectName(QStringLiteral("openAction"));
    QAction* show = menu->addAction(tr("Show in File Manager"));
    show->setObjectName(QStringLiteral("showInFileManagerAction"));
    open->setEnabled(!filePath.isEmpty());
    show->setEnabled(!filePath.isEmpty());
    connect(open, &QAction::triggered, this, [this] { Q_EMIT openRequested(filePath); });
    connect(show, &QAction::triggered, this, [this] { Q_EMIT showRequested(filePath); });
}

void RecentFileRow::setPreview(const QImage& preview) {
    // A null image keeps the glyph and sets no picture tooltip.
    if (preview.isNull()) {
        return;
    }
    icon->setPixmap(square(preview, iconSide, devicePixelRatioF()));
    setToolTip(pictureTip(preview, name->text()));
}

void RecentFileRow::mousePressEvent(QMouseEvent* event) {
    // Only a left press is recorded; without it a later release does not count as a click.
    pressed = event->button() == Qt::LeftButton;
    if (pressed) {
        event->accept(); // so that the release comes here too
        return;
    }
    QWidget::mousePressEvent(event);
}

void RecentFileRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release must also fall inside the row, so dragging out before letting go cancels the
    // click; pressed is reset on every release.
    const bool click =
        pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed = false;
    if (click && !filePath.isEmpty()) {
        Q_EMIT openRequested(filePath);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void RecentFileRow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // These keys are consumed even with an empty path; they are not passed on to the base
        // class.
        if (!filePath.isEmpty()) {
            Q_EMIT openRequested(filePath);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void RecentFileRow::contextMenuEvent(QContextMenuEvent* event) {
    // The menu opens at the event's screen position; its actions were disabled at construction
    // when the path was empty.
    menu->popup(event->globalPos());
}

void RecentFileRow::paintEvent(QPaintEvent* event) {
    // The frame is painted after the base paint so it lies on top; a plain QWidget draws no focus
    // frame of its own.
    QWidget::paintEvent(event);
    if (hasFocus()) {
        QStylePainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

/*
 * Turns each glyph into a picture by trying its theme names, then its bundled SVG. tinted and
 * tintedPixmap recolour the picture by filling every opaque pixel with one colour, at several
 * sizes and scales. The apply helpers put the result on a label or button. setUpThemeSearch
 * changes which theme the lookups consult, so it must run before any picture it should affect is
 * fetched.
 */
#include "app/widgets/Icons.h"

#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {

// The Adwaita name, the Breeze name and the resource path for one glyph; a null member means that
// source is not tried.
struct GlyphNames {
    const char* adwaita;
    const char* breeze;
    const char* bundled;
};

// The buttons that are the only way to a function (the "•••" menu, copy,
// show, the camera lock) carry a bundled picture too, for a desktop without
// an icon theme: a blank button would hide what it does.
GlyphNames namesOf(Icons::Glyph glyph) {
    using G = Icons::Glyph;
    switch (glyph) {
    case G::camera:
        return {"camera-photo-symbolic", "camera-photo", nullptr};
    case G::cameraFill:
        return {"camera-photo-symbolic", "camera-photo", nullptr};
    case G::warning:
        return {"dialog-warning-symbolic", "dialog-warning", nullptr};
    case G::warningFill:
        return {"dialog-warning-symbolic", "dialog-warning", nullptr};
    case G::circleFill:
        return {"media-record-symbolic", "media-record", nullptr};
    case G::lockWarning:
        return {"channel-insecure-symbolic", "security-low", nullptr};
    case G::info:
        return {"dialog-information-symbolic", "dialog-information", nullptr};
    case G::cableSlash:
        return {"network-wired-disconnected-symbolic", "network-wired-disconnected", nullptr};
    case G::folderFill:
        return {"folder-symbolic", "folder", nullptr};
    case G::ellipsisCircle:
        return {"view-more-horizontal-symbolic", "overflow-menu", ":/icons/ellipsis-circle-symbolic.svg"};
    case G::eye:
        return {"view-reveal-symbolic", "view-visible", ":/icons/eye-symbolic.svg"};
    case G::eyeSlash:
        return {"view-conceal-symbolic", "view-hidden", ":/icons/eye-slash-symbolic.svg"};
    case G::checkmark:
        return {"object-select-symbolic", "checkmark", ":/icons/checkmark-symbolic.svg"};
    case G::docOnDoc:
        return {"edit-copy-symbolic", "edit-copy", ":/icons/doc-on-doc-symbolic.svg"};
    case G::lockFill:
        return {"changes-prevent-symbolic", "object-locked", ":/icons/lock-fill-symbolic.svg"};
    case G::photo:
        return {"image-x-generic-symbolic", "image-x-generic", nullptr};
    case G::handRaisedFill:
        return {nullptr, nullptr, ":/icons/hand-raised-fill-symbolic.svg"};
    case G::tray:
        return {nullptr, nullptr, ":/icons/org.pellicor.FTPServer-tray.svg"};
    case G::trayFill:
        return {nullptr, nullptr, ":/icons/org.pellicor.FTPServer-tray-receiving.svg"};
    case G::lockShieldFill:
        // Always the same picture: a shield with a padlock, which no other glyph resembles.
        return {nullptr, nullptr, ":/icons/lock-shield-fill-symbolic.svg"};
    case G::pinFill:
        // No padlock, which reads as "encrypted": a pin holds receiving to one camera.
        return {nullptr, nullptr, ":/icons/pin-fill-symbolic.svg"};
    case G::application:
        return {nullptr, nullptr, ":/icons/org.pellicor.FTPServer.svg"};
    }
    // Reached only by a value outside the enumerators: with all three names null, the glyph has no
    // sources and icon() returns a null icon.
    return {nullptr, nullptr, nullptr};
}

// Renders at device pixels (size 16 at ratio 2 asks for 32) and keeps only the shape: SourceIn
// paints the colour wherever the image is opaque, with that pixel's alpha.
QPixmap tintedPixmap(const QIcon& icon, int size, qreal ratio, const QColor& color) {
    const int device = qRound(size * ratio);
    QImage image =
        icon.pixmap(QSize(device, device)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    // The theme may hold nothing as large as asked: keep the logical size.
    pixmap.setDevicePixelRatio(qreal(image.width()) / size);
    return pixmap;
}

} // namespace

QStringList Icons::themeNames(Glyph glyph) {
    const GlyphNames names = namesOf(glyph);
    QStringList result;
    // Adwaita first, then Breeze; null names are skipped.
    for (const char* name : {names.adwaita, names.breeze}) {
        if (name != nullptr) {
            result << QString::fromLatin1(name);
        }
    }
    return result;
}

QString Icons::bundledFile(Glyph glyph) {
    const char* file = namesOf(glyph).bundled;
    return file != nullptr ? QString::fromLatin1(file) : QString();
}

QIcon Icons::icon(Glyph glyph) {
    for (const QString& name : themeNames(glyph)) {
        // The first name the theme has wins; the bundled file is tried only when the theme has
        // none of them.
        if (QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    const QString bundled = bundledFile(glyph);
    // A resource path not built into the application fails QFile::exists and gives a null icon.
    if (!bundled.isEmpty() && QFile::exists(bundled)) {
        return QIcon(bundled);
    }
    return {};
}

QIcon Icons::tinted(Glyph glyph, const QColor& color) {
    const QIcon base = icon(glyph);
    if (base.isNull()) {
        return base;
    }
    QIcon result;
    // At most ten pixmaps, five logical sizes at scale 1 and 2; QIcon picks among them by the size
    // asked for.
    for (int size : {12, 16, 20, 24, 32}) {
        for (qreal ratio : {1.0, 2.0}) {
            QPixmap pixmap = tintedPixmap(base, size, ratio, color);
            if (!pixmap.isNull()) {
                result.addPixmap(pixmap);
            }
        }
    }
    return result;
}

void Icons::apply(QLabel* label, Glyph glyph, const QColor& color, int size) {
    // The pixmap is rendered for the label's own screen scale, and the label is fixed to the
    // logical size, so a glyph with no picture still keeps its square of space.
    const qreal ratio = label->devicePixelRatioF();
    label->setPixmap(tintedPixmap(icon(glyph), size, ratio, color));
    label->setFixedSize(size, size);
}

void Icons::apply(QAbstractButton* button, Glyph glyph, const QColor& color) {
    button->setIcon(tinted(glyph, color));
}

void Icons::setUpThemeSearch() {
    const QString theme = QIcon::themeName();
    // An empty name or the bare hicolor base means no real theme was set.
    if (theme.isEmpty() || theme == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
}

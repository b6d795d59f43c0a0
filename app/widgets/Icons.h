#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;

// The pictures the views use, each named after the symbol it shows. A glyph
// comes from the desktop's icon theme (the Adwaita symbolic name first, the
// Breeze name second) or, where neither theme draws it (or no theme is
// installed), from an SVG bundled with the application.
class Icons {
public:
    enum class Glyph {
        camera,         // camera
        cameraFill,     // camera.fill
        warning,        // exclamationmark.triangle
        warningFill,    // exclamationmark.triangle.fill
        circleFill,     // circle.fill
        lockWarning,    // lock.trianglebadge.exclamationmark
        info,           // info.circle
        cableSlash,     // cable.connector.slash
        folderFill,     // folder.fill
        ellipsisCircle, // ellipsis.circle
        eye,            // eye
        eyeSlash,       // eye.slash
        checkmark,      // checkmark
        docOnDoc,       // doc.on.doc
        lockFill,       // lock.fill
        photo,          // photo
        handRaisedFill, // hand.raised.fill
        tray,           // tray.and.arrow.down
        trayFill,       // tray.and.arrow.down.fill
        lockShieldFill, // lock.shield.fill: an encrypted connection
        pinFill,        // pin.fill: receiving is held to one camera
        application,    // the application's own icon; stays last
    };

    // Theme names tried in order; empty for the glyphs that are always bundled.
    static QStringList themeNames(Glyph glyph);
    // The bundled SVG (a resource path), or empty when only the themes draw it.
    static QString bundledFile(Glyph glyph);

    // The picture: the first theme name the icon theme has, else the bundled
    // SVG; a null icon when neither exists.
    static QIcon icon(Glyph glyph);
    // The picture drawn in one colour, as symbolic icons are meant to be.
    static QIcon tinted(Glyph glyph, const QColor& color);

    // Shows the glyph on the label (size x size pixels) or button, in
    // `color`.
    static void apply(QLabel* label, Glyph glyph, const QColor& color, int size);
    static void apply(QAbstractButton* button, Glyph glyph, const QColor& color);

    // Where the desktop names no icon theme (a bare X server, a window
    // manager without settings), look in Adwaita, then in Breeze.
    static void setUpThemeSearch();
};

/*
 * Builds the two palettes. lightPalette asks the application's current style for its standard
 * palette. darkPalette starts from fixed button and window colours and then overrides each role it
 * sets. Scheme names the two choices.
 */
#pragma once

// The palettes the screenshot tests draw every window in: the style's own
// light one, and a dark desktop palette.

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace Palettes {

enum class Scheme { light, dark };

// Needs a QApplication to exist, since the palette comes from its current style, and it follows
// that style if the style changes.
inline QPalette lightPalette() {
    return QApplication::style()->standardPalette();
}

// A dark desktop palette, as KDE's Breeze Dark gives it.
inline QPalette darkPalette() {
    // The two-colour constructor derives every role from the button and window colours. The calls
    // below then replace most of those derived roles.
    QPalette palette(QColor(0x29, 0x2c, 0x30), QColor(0x20, 0x23, 0x26));
    // Active and Inactive get the same colour, so a window that loses focus keeps its look. Only
    // Disabled gets a colour of its own.
    const auto set = [&](QPalette::ColorRole role, QColor active, QColor disabled) {
        palette.setColor(QPalette::Active, role, active);
        palette.setColor(QPalette::Inactive, role, active);
        palette.setColor(QPalette::Disabled, role, disabled);
    };
    const QColor text(0xfc, 0xfc, 0xfc);
    set(QPalette::WindowText, text, QColor(0x6e, 0x71, 0x75));
    set(QPalette::Text, text, QColor(0x65, 0x68, 0x6a));
    set(QPalette::ButtonText, text, QColor(0x72, 0x76, 0x79));
    set(QPalette::Base, QColor(0x14, 0x16, 0x18), QColor(0x14, 0x16, 0x18));
    set(QPalette::AlternateBase, QColor(0x1d, 0x1f, 0x22), QColor(0x1d, 0x1f, 0x22));
    set(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9), QColor(0x3d, 0xae, 0xe9));
    set(QPalette::HighlightedText, text, text);
    set(QPalette::Light, QColor(0x40, 0x46, 0x4c), QColor(0x40, 0x46, 0x4c));
    set(QPalette::Midlight, QColor(0x33, 0x38, 0x3c), QColor(0x33, 0x38, 0x3c));
    set(QPalette::Mid, QColor(0x4d, 0x52, 0x58), QColor(0x4d, 0x52, 0x58));
    set(QPalette::Dark, QColor(0x16, 0x18, 0x1a), QColor(0x16, 0x18, 0x1a));
    set(QPalette::Shadow, QColor(0x0a, 0x0b, 0x0c), QColor(0x0a, 0x0b, 0x0c));
    set(QPalette::PlaceholderText, QColor(0xa1, 0xa9, 0xb1), QColor(0x6e, 0x71, 0x75));
    set(QPalette::Link, QColor(0x1d, 0x99, 0xf3), QColor(0x1d, 0x99, 0xf3));
    set(QPalette::LinkVisited, QColor(0x9b, 0x59, 0xb6), QColor(0x9b, 0x59, 0xb6));
    set(QPalette::ToolTipBase, QColor(0x29, 0x2c, 0x30), QColor(0x29, 0x2c, 0x30));
    set(QPalette::ToolTipText, text, text);
    return palette;
}

} // namespace Palettes

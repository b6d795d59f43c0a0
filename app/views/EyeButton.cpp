/*
 * A small toggle button that flips a revealed flag on each click, shows an eye or a struck eye to
 * match, and emits the new state.
 */
#include "EyeButton.h"

#include "Icons.h"
#include "ViewStyle.h"

EyeButton::EyeButton(QWidget* parent)
    : QToolButton(parent) {
    setAutoRaise(true);
    // Small enough to sit in a row of text without making it taller.
    setIconSize(QSize(14, 14));
    setFixedSize(20, 20);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, [this] {
        revealed = !revealed;
        showState();
        Q_EMIT revealedChanged(revealed);
    });
    showState();
}

void EyeButton::showState() {
    Icons::apply(this, revealed ? Icons::Glyph::eyeSlash : Icons::Glyph::eye, ViewStyle::secondary());
    setToolTip(revealed ? tr("Hide") : tr("Show"));
    // The tooltip doubles as the accessible name.
    setAccessibleName(toolTip());
}

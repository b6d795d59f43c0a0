/*
 * A toggle button whose state flips on each click; showState then refreshes the icon, tooltip and
 * accessible name, and revealedChanged follows every change.
 */
#include "app/widgets/EyeButton.h"

#include "app/widgets/Icons.h"
#include "app/widgets/ViewStyle.h"

EyeButton::EyeButton(QWidget* parent)
    : InlineButton(parent) {
    connect(this, &QToolButton::clicked, this, [this] {
        revealed = !revealed;
        showState();
        Q_EMIT revealedChanged(revealed);
    });
    showState();
}

// Does nothing when the password is already hidden, so no signal fires without a change of state.
void EyeButton::conceal() {
    if (!revealed) {
        return;
    }
    revealed = false;
    showState();
    Q_EMIT revealedChanged(revealed);
}

void EyeButton::showState() {
    Icons::apply(this, revealed ? Icons::Glyph::eyeSlash : Icons::Glyph::eye, ViewStyle::secondary());
    setToolTip(revealed ? tr("Hide") : tr("Show"));
    setAccessibleName(revealed ? tr("Hide password") : tr("Show password"));
}

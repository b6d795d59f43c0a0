#pragma once

#include "app/widgets/InlineButton.h"

// The borderless button beside a password that shows or hides it: the open
// eye ("Show") while the password is hidden, the struck-out eye ("Hide")
// while it is shown. Starts hidden.
class EyeButton : public InlineButton {
    Q_OBJECT

public:
    explicit EyeButton(QWidget* parent = nullptr);

    bool isRevealed() const { return revealed; }
    // Hides the password again (when its window goes out of sight).
    void conceal();

Q_SIGNALS:
    void revealedChanged(bool revealed);

private:
    void showState();

    bool revealed = false;
};

#pragma once

#include "app/widgets/InlineButton.h"

#include <QString>

#include <chrono>

// A borderless button that puts its value on the clipboard as plain text and
// shows a check mark for a moment afterwards. Each press starts its own
// reset; the first to end brings the copy symbol back.
class CopyButton : public InlineButton {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds resetDelay{1500};

    explicit CopyButton(QWidget* parent = nullptr);

    const QString& value() const { return copyValue; }
    void setValue(const QString& value) { copyValue = value; }

private:
    void copy();
    void setCopied(bool copied);

    QString copyValue;
};

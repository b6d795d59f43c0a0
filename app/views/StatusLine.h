#pragma once

#include "app/widgets/Icons.h"

#include <QColor>
#include <QCoreApplication>
#include <QString>

#include <optional>

class ReceiverModel;

// What the receiver is doing, in a few words: the panel's status line, and
// the tray's tooltip, which say the same. Without a glyph it is a plain
// dimmed text (off, and why).
struct StatusLine {
    Q_DECLARE_TR_FUNCTIONS(StatusLine)

public:
    std::optional<Icons::Glyph> glyph;
    QColor color;
    QString text;

    static StatusLine of(const ReceiverModel& model);
};

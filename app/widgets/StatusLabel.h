#pragma once

#include <QColor>
#include <QWidget>

#include "app/widgets/Icons.h"

class QLabel;

// The panel's status line: either a small coloured symbol with its title in
// the dimmed colour (receiving, a failure), or a plain dimmed text (off).
class StatusLabel : public QWidget {
    Q_OBJECT

public:
    explicit StatusLabel(QWidget* parent = nullptr);

    void showLabel(Icons::Glyph glyph, const QColor& color, const QString& text);
    void showPlainText(const QString& text);

    QString text() const;

private:
    QLabel* icon;
    QLabel* title;
};

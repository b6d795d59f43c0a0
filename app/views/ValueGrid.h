#pragma once

#include <QWidget>

class QGridLayout;
class QLabel;

// Label/value rows: the label dimmed, the value monospaced and selectable so
// that it can be copied as text.
class ValueGrid : public QWidget {
    Q_OBJECT

public:
    explicit ValueGrid(QWidget* parent = nullptr);

    // Adds a row and returns its value label; `extra` (a button) follows the value.
    QLabel* addRow(const QString& label, const QString& value, QWidget* extra = nullptr);

private:
    QGridLayout* grid;
};

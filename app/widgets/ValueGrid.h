#pragma once

#include <QList>
#include <QWidget>

#include <initializer_list>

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

    // The width the labels need, and the width of the label column: grids
    // one above the other share it, so that their values line up.
    int labelWidth() const;
    void setLabelWidth(int width);
    // Gives all `grids` the label column of the widest.
    static void alignValues(std::initializer_list<ValueGrid*> grids);

private:
    QGridLayout* grid;
    QList<QLabel*> labels;
};

/*
 * Builds label/value rows in a three-column grid: labels in column 0, values in column 1, and
 * column 2 stretched so the rows stay packed to the left. A value with an extra widget shares a
 * box that spans columns 1 and 2, whose trailing stretch takes the slack. Each title label is kept
 * so that labelWidth and alignValues can give column 0 the same width as other grids.
 */
#include "app/widgets/ValueGrid.h"

#include "app/widgets/ViewStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

ValueGrid::ValueGrid(QWidget* parent)
    : QWidget(parent)
    , grid(new QGridLayout(this)) {
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    // Column 2 takes all spare width, so values keep their natural width.
    grid->setColumnStretch(2, 1);
}

QLabel* ValueGrid::addRow(const QString& label, const QString& value, QWidget* extra) {
    // An empty QGridLayout reports one row, so without this check the first row would go to row 1;
    // afterwards rowCount is one past the last row used.
    const int row = grid->count() == 0 ? 0 : grid->rowCount();
    auto* title = new QLabel(label, this);
    ViewStyle::setTextColor(title, ViewStyle::secondary());
    auto* text = new QLabel(value, this);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ViewStyle::setTextStyle(text, ViewStyle::Text::body, true);
    grid->addWidget(title, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    labels << title;
    if (extra != nullptr) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(text);
        line->addWidget(extra);
        line->addStretch(1);
        grid->addLayout(line, row, 1, 1, 2);
    } else {
        grid->addWidget(text, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    return text;
}

int ValueGrid::labelWidth() const {
    int width = 0;
    for (const QLabel* label : labels) {
        width = std::max(width, label->sizeHint().width());
    }
    return width;
}

void ValueGrid::setLabelWidth(int width) {
    // A minimum, not a fixed width: column 0 can still grow past it if its labels need more.
    grid->setColumnMinimumWidth(0, width);
}

void ValueGrid::alignValues(std::initializer_list<ValueGrid*> grids) {
    int width = 0;
    for (const ValueGrid* grid : grids) {
        width = std::max(width, grid->labelWidth());
    }
    for (ValueGrid* grid : grids) {
        grid->setLabelWidth(width);
    }
}

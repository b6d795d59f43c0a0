/*
 * Walks the layouts under a root widget to list the widgets Tab should reach in screen order, then
 * chains them with QWidget::setTabOrder. The two collect overloads recurse into each other. A
 * layout hands over its items sorted by their place on screen. A widget either ends the walk (a
 * window), passes it to a scroll area's content, becomes one stop if it takes Tab focus, or passes
 * it on to its own layout.
 */
#include "app/widgets/TabOrder.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace {

// Declared ahead because the layout overload, defined first, calls it.
void collect(QWidget* widget, QList<QWidget*>& order);

// The layout's items in the order a reader meets them on screen.
QList<QLayoutItem*> itemsInOrder(QLayout* layout) {
    struct Placed {
        int row;
        int column;
        QLayoutItem* item;
    };
    QList<Placed> placed;
    for (int index = 0; index < layout->count(); ++index) {
        int row = 0;
        // For layouts that are neither grids nor forms, each item sits in row 0 at the column of
        // its index, so the sort keeps the order in which they were added.
        int column = index;
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
            QFormLayout::ItemRole role = QFormLayout::LabelRole;
            form->getItemPosition(index, &row, &role);
            // Form roles sort as label, field, spanning, so within a row the label comes before
            // its field.
            column = int(role);
        }
        placed.append({row, column, layout->itemAt(index)});
    }
    // Stable, so items sharing a row and column keep their index order.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    if (auto* box = qobject_cast<QBoxLayout*>(layout);
        box != nullptr &&
        (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop)) {
        // Box items all have row 0 and their index as column, so reversing puts a right-to-left
        // box's last item, the leftmost on screen, first; bottom-to-top boxes likewise start from
        // the top.
        std::reverse(placed.begin(), placed.end());
    }
    QList<QLayoutItem*> items;
    for (const Placed& entry : placed) {
        items.append(entry.item);
    }
    return items;
}

void collect(QLayout* layout, QList<QWidget*>& order) {
    for (QLayoutItem* item : itemsInOrder(layout)) {
        if (QWidget* widget = item->widget()) {
            collect(widget, order);
        } else if (QLayout* inner = item->layout()) {
            collect(inner, order);
        }
    }
}

void collect(QWidget* widget, QList<QWidget*>& order) {
    // A child window is not part of this view's chain, so nothing inside it is listed.
    if (widget->isWindow()) {
        return;
    }
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (area->widget() != nullptr) {
            collect(area->widget(), order);
        }
        return;
    }
    // Checked before the layout: a focusable widget is a single stop, and its children are not
    // visited.
    if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
        order.append(widget);
        return;
    }
    if (widget->layout() != nullptr) {
        collect(widget->layout(), order);
    }
}

} // namespace

QList<QWidget*> TabOrder::layoutOrder(QWidget* root) {
    QList<QWidget*> order;
    if (root->layout() != nullptr) {
        collect(root->layout(), order);
    }
    return order;
}

void TabOrder::followLayout(QWidget* root) {
    const QList<QWidget*> order = layoutOrder(root);
    // Each call links one widget to the next; with fewer than two widgets nothing changes.
    for (qsizetype index = 1; index < order.size(); ++index) {
        QWidget::setTabOrder(order[index - 1], order[index]);
    }
}

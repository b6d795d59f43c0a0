#pragma once

#include <QList>

class QWidget;

// The Tab key's order as the screen shows it. Qt's order is that in which
// the widgets were made, which in a view built from parts (and rows added
// later) is not the order they are laid out in.
namespace TabOrder {

// The widgets under `root` that Tab reaches, in the order of its layouts:
// boxes in their direction, grids and forms row by row, each widget that
// takes the focus as one stop (its own parts are its business), a scroll
// area by its content. Hidden and disabled ones are listed too: they keep
// their place for when they show.
QList<QWidget*> layoutOrder(QWidget* root);

// Makes the focus chain of the widgets under `root` follow layoutOrder().
void followLayout(QWidget* root);

} // namespace TabOrder

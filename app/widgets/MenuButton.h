#pragma once

#include <QToolButton>

// A borderless button that opens its menu at once on a press, with no menu
// arrow. Assistive technology's ShowMenu (and Press) open the menu as a
// click does, and the open menu is read as the button's child; Qt's own
// tool-button interface offers ShowMenu on such a button and then does
// nothing.
class MenuButton : public QToolButton {
    Q_OBJECT

public:
    explicit MenuButton(QWidget* parent = nullptr);
};

/*
 * Gives MenuButton its own accessibility interface. A factory installed at application start
 * builds AccessibleMenuButton for it. That interface reports the popup state, exposes the open
 * menu as its only child, and opens the menu for ShowMenu or Press through the same showMenu a
 * click uses.
 */
#include "app/widgets/MenuButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMenu>

namespace {

class AccessibleMenuButton : public QAccessibleWidget {
public:
    explicit AccessibleMenuButton(MenuButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        // Expanded exactly while the menu is shown, and collapsed is its opposite, so a reader
        // always sees one of the two.
        state.expanded = shownMenu() != nullptr;
        state.collapsed = !state.expanded;
        return state;
    }

    // The open menu is the button's child: Qt leaves popups out of the
    // application's windows, so it would be found nowhere else.
    int childCount() const override { return shownMenu() != nullptr ? 1 : 0; }

    // Index 0 is the open menu; any other index, or a closed menu, gives no child.
    QAccessibleInterface* child(int index) const override {
        return index == 0 && shownMenu() != nullptr ? QAccessible::queryAccessibleInterface(shownMenu())
                                                    : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && shownMenu() != nullptr && child->object() == shownMenu() ? 0 : -1;
    }

    // Both actions are offered only when the button can open a menu; prepending Press and then
    // ShowMenu puts ShowMenu first.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled() && button()->menu() != nullptr) {
            names.prepend(pressAction());
            names.prepend(showMenuAction());
        }
        return names;
    }

    void doAction(const QString& name) override {
        if ((name == showMenuAction() || name == pressAction()) && button()->isEnabled() &&
            button()->menu() != nullptr) {
            // Only after this call returns: the menu runs an event loop of its own until it closes.
            QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    // widget() is a MenuButton because the factory builds this interface for no other class name.
    MenuButton* button() const { return static_cast<MenuButton*>(widget()); }

    QMenu* shownMenu() const {
        QMenu* menu = button()->menu();
        return menu != nullptr && menu->isVisible() ? menu : nullptr;
    }
};

QAccessibleInterface* accessibleMenuButton(const QString& className, QObject* object) {
    // Any other class name gets null, so other factories or Qt's own interfaces handle it.
    if (className == QLatin1String("MenuButton") && object->isWidgetType()) {
        return new AccessibleMenuButton(static_cast<MenuButton*>(object));
    }
    return nullptr;
}

void installAccessibleMenuButton() {
    QAccessible::installFactory(accessibleMenuButton);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAccessibleMenuButton)

MenuButton::MenuButton(QWidget* parent)
    : QToolButton(parent) {
    // InstantPopup opens the menu on a press, with no separate arrow area.
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
}

/*
 * Makes assistive technology read a stored name as the application's name. A factory installed at
 * application start-up answers for the QApplication object with an interface whose Name is that
 * name; every other text comes from Qt's own.
 */
#include "app/widgets/AccessibleApplication.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>

namespace {

QString& storedName() {
    static QString name;
    return name;
}

class NamedApplication : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return AccessibleApplication::name();
        }
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface* namedApplication(const QString& className, QObject* object) {
    // Any other object gets nullptr, so Qt's usual interfaces apply to it.
    if (object == QCoreApplication::instance() && className == QLatin1String("QApplication")) {
        return new NamedApplication;
    }
    return nullptr;
}

// Before the accessibility bridge first asks for the application.
void installNamedApplication() {
    QAccessible::installFactory(namedApplication);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installNamedApplication)

void AccessibleApplication::setName(const QString& name) {
    storedName() = name;
}

QString AccessibleApplication::name() {
    // An empty stored name falls back to Qt's display name.
    return storedName().isEmpty() ? QGuiApplication::applicationDisplayName() : storedName();
}

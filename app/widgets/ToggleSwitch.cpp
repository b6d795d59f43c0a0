#include "app/widgets/ToggleSwitch.h"

#include "app/widgets/ViewStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// What assistive technology reads and does: a two-state control read with
// its state, whose Toggle (and Press) action is a click, as the mouse, Space
// and Enter give, so that whoever listens to clicked() hears it. Qt's own
// button interface toggles the state without a click.
//
// Its role is the check box: Qt 6.4's AT-SPI bridge maps no role to AT-SPI's
// toggle button (a checkable Button goes out as a plain "push button", read
// as something to press, not as something on or off), and a check box is
// what Qt makes of its own checkable push buttons: "Receive photos, check
// box, checked".
class AccessibleToggleSwitch : public QAccessibleWidget {
public:
    explicit AccessibleToggleSwitch(ToggleSwitch* toggle)
        : QAccessibleWidget(toggle, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = toggle()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (toggle()->isEnabled()) {
            names.prepend(toggleAction());
        }
        return names;
    }

    void doAction(const QString& name) override {
        if ((name == toggleAction() || name == pressAction()) && toggle()->isEnabled()) {
            // After this call returns: what the click starts may take a while.
            toggle()->animateClick();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    ToggleSwitch* toggle() const { return static_cast<ToggleSwitch*>(widget()); }
};

QAccessibleInterface* accessibleToggleSwitch(const QString& className, QObject* object) {
    if (className == QLatin1String("ToggleSwitch") && object->isWidgetType()) {
        return new AccessibleToggleSwitch(static_cast<ToggleSwitch*>(object));
    }
    return nullptr;
}

void installAccessibleToggleSwitch() {
    QAccessible::installFactory(accessibleToggleSwitch);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAccessibleToggleSwitch)

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    // The track, and around it the gap and the focus ring.
    return {35 + qRound(2 * focusMargin), 19 + qRound(2 * focusMargin)};
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event) {
    // Enter flips the switch as Space does (QAbstractButton knows only Space).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
        event->modifiers() == Qt::NoModifier) {
        animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
    const qreal radius = track.height() / 2;
    QColor trackColor = isChecked() ? ViewStyle::accent() : palette().color(QPalette::Mid);
    QColor knobColor = Qt::white;
    if (!isEnabled()) {
        trackColor.setAlphaF(0.35);
        knobColor = palette().color(QPalette::Disabled, QPalette::Button);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobSize = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knobSize : track.left() + 2;
    painter.setBrush(knobColor);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.8));
    painter.drawEllipse(QRectF(x, track.top() + 2, knobSize, knobSize));

    if (hasFocus()) {
        // Apart from the track, which is in the accent colour too while on.
        ViewStyle::drawFocusRing(painter, QRectF(rect()), rect().height() / 2.0);
    }
}

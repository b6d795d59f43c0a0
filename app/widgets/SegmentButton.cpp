#include "app/widgets/SegmentButton.h"

#include "app/widgets/ViewStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

// A radio button whose Press (and Toggle) action is a click, as the mouse,
// Space and Enter give. Qt reads a checkable push button as a check box,
// which says nothing of the other choices.
class AccessibleSegmentButton : public QAccessibleWidget {
public:
    explicit AccessibleSegmentButton(SegmentButton* segment)
        : QAccessibleWidget(segment, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        QString result = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && result.isEmpty()) {
            result = segment()->text();
            result.remove(QLatin1Char('&'));
        }
        return result;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = segment()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (segment()->isEnabled()) {
            names.prepend(toggleAction());
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString& name) override {
        if ((name == pressAction() || name == toggleAction()) && segment()->isEnabled()) {
            segment()->animateClick();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    SegmentButton* segment() const { return static_cast<SegmentButton*>(widget()); }
};

QAccessibleInterface* accessibleSegmentButton(const QString& className, QObject* object) {
    if (className == QLatin1String("SegmentButton") && object->isWidgetType()) {
        return new AccessibleSegmentButton(static_cast<SegmentButton*>(object));
    }
    return nullptr;
}

void installAccessibleSegmentButton() {
    QAccessible::installFactory(accessibleSegmentButton);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAccessibleSegmentButton)

SegmentButton::SegmentButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

void SegmentButton::nextCheckState() {
    // A chosen segment stays chosen: the choice moves only to another.
    setChecked(true);
}

void SegmentButton::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        animateClick();
        event->accept();
        return;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) &&
        parentWidget() != nullptr) {
        // The segments side by side, as the screen shows them.
        QList<SegmentButton*> segments =
            parentWidget()->findChildren<SegmentButton*>(Qt::FindDirectChildrenOnly);
        segments.removeIf([](const SegmentButton* segment) { return !segment->isVisible(); });
        std::sort(segments.begin(), segments.end(),
                  [](const SegmentButton* a, const SegmentButton* b) { return a->x() < b->x(); });
        // Left and right as on screen; up and down back and forth in reading order.
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        const bool rightwards = key == Qt::Key_Right || (key == Qt::Key_Down && !rightToLeft) ||
                                (key == Qt::Key_Up && rightToLeft);
        const qsizetype step = rightwards ? 1 : -1;
        const qsizetype index = segments.indexOf(this) + step;
        if (index >= 0 && index < segments.size() && segments[index]->isEnabled()) {
            segments[index]->setFocus(Qt::TabFocusReason);
            segments[index]->click();
        }
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void SegmentButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    // On the chosen segment's accent fill the focus colour would vanish:
    // there the ring takes whichever of the window's own colours stands out
    // most from the fill.
    const QColor fill = palette().color(isChecked() ? QPalette::Highlight : QPalette::Button);
    QColor ring = ViewStyle::focusColor();
    const bool standsOut = ViewStyle::contrastRatio(ring, fill) >= ViewStyle::focusContrast;
    for (QPalette::ColorRole role : {QPalette::HighlightedText, QPalette::Window, QPalette::WindowText}) {
        if (standsOut) {
            break;
        }
        const QColor candidate = palette().color(role);
        if (ViewStyle::contrastRatio(candidate, fill) > ViewStyle::contrastRatio(ring, fill)) {
            ring = candidate;
        }
    }
    QPainter painter(this);
    ViewStyle::drawFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 3, ring);
}

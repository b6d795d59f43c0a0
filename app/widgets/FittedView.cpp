#include "app/widgets/FittedView.h"

#include "app/widgets/TabOrder.h"

#include <QEvent>
#include <QLayout>

FittedView::FittedView(int width, QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(width);
}

int FittedView::fittedHeight() const {
    QLayout* content = layout();
    if (content == nullptr) {
        return height();
    }
    if (content->hasHeightForWidth()) {
        return content->totalHeightForWidth(width());
    }
    return content->totalSizeHint().height();
}

bool FittedView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish) {
        fitHeight();
    }
    if (event->type() == QEvent::Show) {
        TabOrder::followLayout(this);
    }
    return handled;
}

bool FittedView::focusNextPrevChild(bool next) {
    // Rows may have come since the view was shown: the chain is laid again
    // from the layout before each step.
    TabOrder::followLayout(this);
    return QWidget::focusNextPrevChild(next);
}

void FittedView::fitHeight() {
    if (layout() == nullptr) {
        return;
    }
    layout()->activate();
    const int wanted = fittedHeight();
    if (wanted > 0 && (minimumHeight() != wanted || maximumHeight() != wanted)) {
        setFixedHeight(wanted);
    }
}

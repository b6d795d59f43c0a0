#include "app/widgets/FittedView.h"

#include "app/widgets/TabOrder.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {

// A scrolling window can be made this small, when its screen allows.
constexpr int smallestScrollingHeight = 240;

} // namespace

FittedView::FittedView(int width, QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(width);
}

QWidget* FittedView::scrollingContent() {
    if (scroller != nullptr) {
        return scroller->widget();
    }
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("contentScrollArea"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from control to control, each scrolled into sight; the area
    // itself is no stop of its own.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(true);
    auto* content = new QWidget(scroller);
    content->setObjectName(QStringLiteral("scrolledContent"));
    scroller->setWidget(content);
    // The content keeps the window's colour, not the scroll area's.
    scroller->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    frame->addWidget(scroller);
    return content;
}

int FittedView::fittedHeight() const {
    QLayout* content = scroller != nullptr ? scroller->widget()->layout() : layout();
    if (content == nullptr) {
        return height();
    }
    if (content->hasHeightForWidth()) {
        return content->totalHeightForWidth(width());
    }
    return content->totalSizeHint().height();
}

QSize FittedView::sizeHint() const {
    if (scroller == nullptr) {
        return QWidget::sizeHint();
    }
    return {width(), std::min(fittedHeight(), heightLimit())};
}

int FittedView::heightLimit() const {
    if (scroller == nullptr || !isWindow() || screen() == nullptr) {
        return std::numeric_limits<int>::max();
    }
    int frame = 0;
    if (const QWindow* window = windowHandle(); window != nullptr && window->isVisible()) {
        const QMargins margins = window->frameMargins();
        frame = margins.top() + margins.bottom();
    }
    return screen()->availableGeometry().height() - frame;
}

bool FittedView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Polish:
        fitHeight();
        break;
    case QEvent::Show:
        if (scroller != nullptr && isWindow() && !event->spontaneous()) {
            // As tall as the content or the screen allows, whatever size
            // Qt gave the window on its way to the screen.
            resize(width(),
                   std::clamp(std::min(fittedHeight(), heightLimit()), minimumHeight(), maximumHeight()));
        }
        if (scroller != nullptr) {
            fitHeight();
        }
        break;
    case QEvent::Move:
    case QEvent::ScreenChangeInternal:
        // The window's frame and its screen are known once it is shown and placed.
        if (scroller != nullptr) {
            fitHeight();
        }
        break;
    default:
        break;
    }
    if (event->type() == QEvent::Show) {
        TabOrder::followLayout(this);
    }
    return handled;
}

bool FittedView::eventFilter(QObject* watched, QEvent* event) {
    if (scroller != nullptr && watched == scroller->widget() && event->type() == QEvent::LayoutRequest) {
        fitHeight();
    }
    return QWidget::eventFilter(watched, event);
}

bool FittedView::focusNextPrevChild(bool next) {
    // Rows may have come since the view was shown: the chain is laid again
    // from the layout before each step.
    TabOrder::followLayout(this);
    return QWidget::focusNextPrevChild(next);
}

void FittedView::fitHeight() {
    QLayout* content = scroller != nullptr ? scroller->widget()->layout() : layout();
    if (content == nullptr) {
        return;
    }
    content->activate();
    const int wanted = fittedHeight();
    if (wanted <= 0) {
        return;
    }
    const int limit = heightLimit();
    const int before = height();
    if (wanted <= limit) {
        if (minimumHeight() != wanted || maximumHeight() != wanted) {
            setFixedHeight(wanted);
        }
    } else {
        // Taller than the screen: it scrolls, and may be made smaller.
        const bool wasScrolling = minimumHeight() != maximumHeight();
        setMinimumHeight(std::min(limit, smallestScrollingHeight));
        setMaximumHeight(wanted);
        if (!wasScrolling || height() > limit) {
            resize(width(), limit);
        }
    }
    // Only a change of its own moves the window; the user may put it anywhere.
    if (height() != before) {
        keepOnScreen();
    }
}

void FittedView::keepOnScreen() {
    if (scroller == nullptr || !isWindow() || !isVisible() || screen() == nullptr) {
        return;
    }
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.bottom() > area.bottom() || frame.top() < area.top()) {
        move(frame.left(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    }
}

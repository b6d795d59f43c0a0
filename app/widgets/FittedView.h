#pragma once

#include <QWidget>

class QScrollArea;

// A view of fixed width whose height always follows its content: when rows
// come and go, or a text wraps onto another line, the view (and its window)
// grows or shrinks to fit exactly. Tab goes through its controls in the order
// of its layout, rows added later included.
//
// A view whose content goes into scrollingContent() is a window that never
// grows past its screen's available height (the screen less its panels and
// the window's frame): there the content scrolls, and the window can be made
// smaller than its content, down to a few lines.
class FittedView : public QWidget {
    Q_OBJECT

public:
    explicit FittedView(int width, QWidget* parent = nullptr);

    // The area the content scrolls in; null for a view that does not scroll.
    QScrollArea* scrollArea() const { return scroller; }
    // A scrolling view asks for its content's height, as far as its screen allows.
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void fitHeight();
    // Makes the view scroll once taller than its screen allows, and returns
    // the widget the content is laid out in (instead of the view itself).
    QWidget* scrollingContent();

private:
    // The height the content needs at the view's width.
    int fittedHeight() const;
    // The tallest the view may be as a window on its screen; no limit for a
    // view inside another.
    int heightLimit() const;
    // A window that reaches past its screen's available area moves up into it.
    void keepOnScreen();

    QScrollArea* scroller = nullptr;
};

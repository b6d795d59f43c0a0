#pragma once

#include <QWidget>

// A view of fixed width whose height always follows its content: when rows
// come and go, or a text wraps onto another line, the view (and its window)
// grows or shrinks to fit exactly. Tab goes through its controls in the order
// of its layout, rows added later included.
class FittedView : public QWidget {
    Q_OBJECT

public:
    explicit FittedView(int width, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void fitHeight();

private:
    // The height the content needs at the view's width.
    int fittedHeight() const;
};

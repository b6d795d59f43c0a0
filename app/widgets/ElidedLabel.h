#pragma once

#include <QWidget>

#include <limits>

// A text that never grows its row: cut with an ellipsis where it does not
// fit (in the middle for file names, at the end for messages), on one line
// or on at most `maxLines` wrapped lines. With `allLines` it wraps onto as
// many lines as it needs and is never cut.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr int allLines = std::numeric_limits<int>::max();

    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideMiddle, int maxLines = 1,
                         QWidget* parent = nullptr);

    QString text() const { return fullText; }
    void setText(const QString& text);
    // What is drawn at the current width (the whole text when it fits).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList lines(int width) const;

    QString fullText;
    Qt::TextElideMode mode;
    int maxLines;
};

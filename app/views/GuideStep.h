#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// One numbered step of the guide: the number in a tinted circle, the title,
// and the content under it, wrapped to the width.
class GuideStep : public QWidget {
    Q_OBJECT

public:
    GuideStep(int number, const QString& title, QWidget* parent = nullptr);

    void setNumber(int number);
    int number() const { return stepNumber; }
    QString title() const;

    // Adds content: a wrapped text (optionally dimmed), or any widget, at
    // its own width or across the step.
    QLabel* addText(const QString& text, bool secondary = false);
    void addWidget(QWidget* widget, bool fullWidth = false);
    void setContentSpacing(int spacing);

private:
    int stepNumber;
    QLabel* badge;
    QLabel* titleLabel;
    QVBoxLayout* content;
};

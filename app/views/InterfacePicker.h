#pragma once

#include <QComboBox>

// The panel's network picker. Its entries name the kind, the adapter and the
// address, which can be longer than the panel is wide: the closed picker
// shortens the text in the middle, so that the address at its end stays visible.
class InterfacePicker : public QComboBox {
    Q_OBJECT

public:
    explicit InterfacePicker(QWidget* parent = nullptr);

    // The current entry's text as drawn at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};

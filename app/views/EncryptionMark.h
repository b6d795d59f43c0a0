#pragma once

#include <QLabel>
#include <QString>

#include <optional>

class ReceiverActivity;

// The shield beside the camera's address in the panel: shown while that
// camera's control connection is encrypted (FTPS), and after it ended when
// it was, with an accessible name and a tooltip that say which and what the
// connection agreed on. Not the pin before the address, which says that
// only this camera is served, encrypted or not.
class EncryptionMark : public QLabel {
    Q_OBJECT

public:
    EncryptionMark(const ReceiverActivity& activity, QWidget* parent = nullptr);

    // The address the panel shows beside the mark; none hides it.
    void showFor(const std::optional<QString>& client);

private:
    const ReceiverActivity& activity;
};

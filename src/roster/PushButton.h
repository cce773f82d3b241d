#pragma once

#include <QPushButton>

namespace roster {

// The add-room dialog's toggle-look button: blue when selected, dark otherwise. The selected
// flag is kept by the dialog (the area buttons) and only changes the look.
class PushButton : public QPushButton
{
public:
    explicit PushButton(const QString &text, bool pushToken = false, QWidget *parent = nullptr);

    // Sets the flag and the look that goes with it.
    void setPushToken(bool selected);

    bool pushToken = false;
};

} // namespace roster

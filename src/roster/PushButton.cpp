#include "roster/PushButton.h"

namespace roster {

PushButton::PushButton(const QString &text, bool pushToken, QWidget *parent)
    : QPushButton(text, parent)
{
    setPushToken(pushToken);
}

void PushButton::setPushToken(bool selected)
{
    pushToken = selected;
    setStyleSheet(selected ? QStringLiteral("background-color:#3daee9;border-width:1px")
                           : QStringLiteral("background-color:#31363b;border-width:1px"));
}

} // namespace roster

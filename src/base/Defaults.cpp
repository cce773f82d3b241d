/*
 * Compares each character with '0' to '9', because QChar::isDigit also accepts digits of other
 * scripts.
 */
#include "base/Defaults.h"

namespace base {

bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace base

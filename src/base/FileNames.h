#pragma once

#include <QString>

namespace base {

// Removes / \ : * " < > | and the fullwidth question mark; the ASCII "?" stays. Host names
// and room titles pass through it before they become part of a file name, so that neither
// can lead out of the folder the name is meant for.
QString cleanName(QString text);

} // namespace base

#pragma once

#include "base/Json.h"

#include <QByteArray>

#include <optional>

namespace config {

using base::isEmptyValue;
using base::Json;

// Parses JSON text in UTF-8. A key read twice keeps the place of its first occurrence and the
// value of its last. A leading byte-order mark is not JSON. Throws on any failure.
Json parseJson(const QByteArray &bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUtf8(const QByteArray &bytes);

// The written text form: one line, ", " between items, ": " after each key, non-ASCII
// characters as they are, keys in the object's order, no line break at the end.
QByteArray toText(const Json &value);

// A whole number that fits an int; nothing for any other value.
std::optional<int> toInt(const Json &value);

} // namespace config

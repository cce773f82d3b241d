#pragma once

#include <nlohmann/json.hpp>

namespace base {

// The settings document and the service's answers: member order matters, so never Qt's
// sorted JSON object.
using Json = nlohmann::ordered_json;

// Values that count as giving nothing: {}, [], "", 0, 0.0, false and null.
bool isEmptyValue(const Json &value);

} // namespace base

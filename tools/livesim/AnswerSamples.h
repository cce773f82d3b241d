#pragma once

#include <string>

namespace livesim {

// The real-shaped answer sample of that name (file name without ".json"), or nullptr.
const char *answerSample(const std::string &name);

} // namespace livesim

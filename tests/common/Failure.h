#pragma once

#include <QString>

#include <functional>

// The text of the error that call throws (empty when it throws none); type, when given, says
// which kind: "connection" (nothing answered), "stopped" (the go-on flag dropped), "error".
QString errorOf(const std::function<void()> &call, QString *type = nullptr);

#pragma once

#include "base/platform.h"

namespace app {

// Runs command through the system shell and returns its standard output (line breaks as
// "\n"). Standard error is left alone; a command that is empty, missing or fails gives
// the output it produced, usually none.
QString runShellCommand(const QString &command);
// A command's output as text: "\r\n", "\r\r\n" and a lone "\r" each become "\n".
QString commandOutputText(const QByteArray &raw);

// Trims white space at both ends, then replaces every pair of line breaks by one in a
// single left-to-right pass (three or four breaks in a row become two).
QString squeezeBlankLines(const QString &text);

// Writes the "系统信息: " and "GPU信息: " records for this machine.
void logSystemReport();
void logSystemReport(const base::platform::SystemReportCommands &commands);

} // namespace app

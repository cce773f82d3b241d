// What Linux and macOS share.
#include "base/platform.h"

#include <QStringList>

#include <dlfcn.h>
#include <unistd.h>

namespace base::platform {

void prepareLibrarySearch() {}

bool startedFromConsole()
{
    // Tests standard error, so redirecting standard output alone does not change the answer.
    return isatty(STDERR_FILENO) == 1;
}

QStringList shellCommand(const QString &command)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), command};
}

QString libraryFileOf(const void *symbol)
{
    Dl_info info{};
    // dladdr returns 0 when no loaded object holds the address; that or a missing file name gives
    // an empty string.
    if (dladdr(symbol, &info) == 0 || !info.dli_fname)
        return {};
    return QString::fromLocal8Bit(info.dli_fname);
}

} // namespace base::platform

// libFuzzer target for the two downloaded pages: any bytes as the supporter page and as the
// virtual-streamer list page, whose lines then go through the list file reader as they do
// when the page is saved as utils/vtb.csv. Not part of the test pass; see README.md.

#include "QuietLog.h"
#include "base/Error.h"
#include "roster/AddRoomRules.h"
#include "support/SupporterList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data),
                                           int(qMin<std::size_t>(size, 1 << 24)));

    const support::SupporterList shown = support::supportersToShow(page);
    if (shown.isEmpty())
        std::abort(); // at least the failure entry
    const support::SupporterList ordered = support::tableOrder(shown);
    if (ordered.size() != shown.size())
        std::abort();
    for (const support::Supporter &entry : ordered)
        (void)support::amountValue(entry.amount);

    QStringList lines;
    try {
        lines = roster::parseVtbPage(page);
    } catch (const base::Error &) {
    }
    const roster::VtbFile file = roster::parseVtbFile(lines.join(QString()));
    // Every saved line has at least its three cells.
    if (!file.error.isEmpty() || file.rows.size() != lines.size())
        std::abort();
    (void)roster::parseVtbFile(page);
    return 0;
}

#include "support/SupporterList.h"

#include <QStringList>

#include <limits>
#include <optional>

namespace support {

namespace {

// The text between the line's first ">" and the next "<".
std::optional<QString> cellText(const QString &line)
{
    const int open = line.indexOf(QLatin1Char('>'));
    if (open < 0)
        return std::nullopt;
    const int close = line.indexOf(QLatin1Char('<'), open + 1);
    if (close < 0)
        return std::nullopt;
    return line.mid(open + 1, close - open - 1);
}

} // namespace

SupporterList parseSupporterPage(const QString &page)
{
    const QStringList lines = page.split(QLatin1Char('\n'));
    SupporterList entries;
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines[i].contains(QLatin1String("RMB<")))
            continue;
        const std::optional<QString> amount = cellText(lines[i]);
        const std::optional<QString> name = cellText(lines[i - 1]);
        if (amount && name)
            entries.append({*name, *amount});
    }
    return entries;
}

SupporterList supportersToShow(const QString &page)
{
    const SupporterList entries = parseSupporterPage(page);
    if (entries.isEmpty())
        return {{QStringLiteral("名单列表获取失败"), QString()}};
    return entries;
}

double amountValue(const QString &amount)
{
    bool ok = false;
    const double value = amount.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    return ok ? value : -std::numeric_limits<double>::infinity();
}

SupporterList tableOrder(SupporterList entries)
{
    if (entries.size() <= 3)
        return entries;
    SupporterList rows;
    for (int round = 0; round < 3; ++round) {
        int best = 0;
        for (int i = 1; i < entries.size(); ++i)
            if (amountValue(entries[i].amount) > amountValue(entries[best].amount))
                best = i;
        rows.append(entries.takeAt(best));
    }
    return rows + entries;
}

} // namespace support

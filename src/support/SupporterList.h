#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace support {

// One supporter: the name and the amount text as the page shows it ("30 RMB").
struct Supporter
{
    QString name;
    QString amount;

    bool operator==(const Supporter &other) const
    {
        return name == other.name && amount == other.amount;
    }
};

using SupporterList = QList<Supporter>;

// The supporters of the supporter page, in page order. Every line holding "RMB<" is an amount
// cell; the line before it is the name cell. A cell's text lies between the line's first ">"
// and the next "<". Lines that don't follow this pattern (no line before, a cell without its
// brackets) are passed over. Empty when nothing matches.
SupporterList parseSupporterPage(const QString &page);

// The entries to show: the page's entries, or the single failure entry when there are none.
SupporterList supportersToShow(const QString &page);

// The number in front of the amount text's first space; an amount that doesn't begin with a
// number ranks below every number.
double amountValue(const QString &amount);

// The table's row order: with more than three entries the three largest amounts first (the
// earlier of equal amounts first), then the rest in page order; otherwise page order.
SupporterList tableOrder(SupporterList entries);

} // namespace support

Q_DECLARE_METATYPE(support::Supporter)
Q_DECLARE_METATYPE(support::SupporterList)

#include "service/Wbi.h"

#include <QCryptographicHash>
#include <QUrl>

#include <algorithm>

namespace service {
namespace wbi {

namespace {

// The order in which the characters of the two keys make the mixing key.
constexpr int kMixingOrder[] = {46, 47, 18, 2,  53, 8,  23, 32, 15, 50, 10, 31, 58, 3,  45, 35,
                                27, 43, 5,  49, 33, 9,  42, 19, 29, 28, 14, 39, 12, 38, 41, 13,
                                37, 48, 7,  16, 24, 55, 40, 61, 26, 17, 0,  1,  60, 51, 30, 4,
                                22, 25, 54, 21, 56, 59, 6,  63, 57, 62, 11, 36, 20, 34, 44, 52};
constexpr int kMixingKeyLength = 32;

QString cleanValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value)
        if (c != QLatin1Char('!') && c != QLatin1Char('\'') && c != QLatin1Char('(') &&
            c != QLatin1Char(')') && c != QLatin1Char('*'))
            out += c;
    return out;
}

// Sorted by name (stable for repeated names), values cleaned, encoded and joined.
QByteArray canonicalQuery(Members members)
{
    std::stable_sort(members.begin(), members.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray query;
    for (const auto &member : members) {
        if (!query.isEmpty())
            query += '&';
        query += encodeMember(member.first) + '=' + encodeMember(cleanValue(member.second));
    }
    return query;
}

} // namespace

QString keyFromAddress(const QString &address)
{
    const QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QByteArray mixingKey(const QString &imgKey, const QString &subKey)
{
    const QString both = imgKey + subKey;
    if (both.size() != 64)
        return {};
    for (const QChar c : both)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return {};
    const QByteArray text = both.toLatin1();
    QByteArray key;
    for (int i = 0; i < kMixingKeyLength; ++i)
        key += text.at(kMixingOrder[i]);
    return key;
}

QByteArray encodeMember(const QString &text)
{
    // toPercentEncoding keeps exactly the unreserved characters and writes upper-case hex.
    return QUrl::toPercentEncoding(text);
}

QByteArray signature(Members members, const QByteArray &mixingKey)
{
    return QCryptographicHash::hash(canonicalQuery(std::move(members)) + mixingKey,
                                    QCryptographicHash::Md5)
        .toHex();
}

QByteArray signedQuery(Members members, const QByteArray &mixingKey, qint64 wts)
{
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const auto &m) {
                                     return m.first == QLatin1String("wts") ||
                                            m.first == QLatin1String("w_rid");
                                 }),
                  members.end());
    members.append({QStringLiteral("wts"), QString::number(wts)});
    const QByteArray query = canonicalQuery(members);
    return query +
           "&w_rid=" + QCryptographicHash::hash(query + mixingKey, QCryptographicHash::Md5).toHex();
}

} // namespace wbi
} // namespace service

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The query signature that the service's web API asks of a browser: two members, wts (the
// time in seconds) and w_rid, an MD5 over the sorted, encoded members and a mixing key made
// from two keys the service hands out. Pure functions, no network: the stand-in service
// checks requests with the same code.
namespace service {
namespace wbi {

using Members = QList<QPair<QString, QString>>;

// The key in a key picture's address: the file name without its extension, e.g.
// "https://i0.hdslb.com/bfs/wbi/7cd08494.png" gives "7cd08494". Empty when there is none.
QString keyFromAddress(const QString &address);

// The 32-character mixing key of the two keys; empty unless together they are 64 characters.
QByteArray mixingKey(const QString &imgKey, const QString &subKey);

// One name or value as it is signed and sent: UTF-8, every byte but the unreserved
// characters (letters, digits, "-", ".", "_", "~") percent-encoded with upper-case hex.
QByteArray encodeMember(const QString &text);

// w_rid of members that already hold wts: lower-case hex MD5 of the encoded query (values
// without "!'()*", sorted by name) followed by the mixing key.
QByteArray signature(Members members, const QByteArray &mixingKey);

// The signed query: the members plus wts, sorted and encoded, then "&w_rid=<signature>".
// Members named wts or w_rid are replaced.
QByteArray signedQuery(Members members, const QByteArray &mixingKey, qint64 wts);

} // namespace wbi
} // namespace service

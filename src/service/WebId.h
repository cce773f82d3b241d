#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// The w_webid member that the service asks of a hot-list request: the access_id of the
// render data that a live page embeds. It expires within hours, so it is kept for an hour
// and fetched again after a refusal.
namespace service {

// The access_id in a live page's render data, either `window._render_data_ = {...}` or the
// percent-encoded JSON of the `__RENDER_DATA__` script; empty when there is none or when the
// value holds anything but token characters (letters, digits, '.', '-', '_', '=') or is too
// long to be one.
QString accessIdOfPage(const QByteArray &html);

// The w_webid of this run, fetched from the live site's page by the first worker that asks
// and shared by all; empty when the page gives none. Throws Stopped when the go-on flag drops
// while it waits.
QString webId(const std::atomic<bool> *goOn);

// After a refusal of a request that carried `used`: a fresh one, fetched once for all the
// workers that saw the refusal.
QString refreshWebId(const QString &used, const std::atomic<bool> *goOn);

// Forgets the kept value, so that the next request fetches it again.
void forgetWebId();

} // namespace service

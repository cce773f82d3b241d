#include "service/WebId.h"

#include "base/log.h"
#include "service/ApiRequests.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <mutex>
#include <optional>

namespace service {

namespace {

constexpr int kLongestAccessId = 512;
constexpr qint64 kKeepMs = qint64(60) * 60 * 1000;
// A page without the value is asked again soon rather than leave hot lists refused.
constexpr qint64 kKeepMissingMs = qint64(60) * 1000;

// The text of the script element that begins at or after `from`, or empty.
QByteArray scriptText(const QByteArray &html, int from)
{
    const int open = html.indexOf('>', from);
    if (open < 0)
        return {};
    const int close = html.indexOf("</script>", open);
    if (close < 0)
        return {};
    return html.mid(open + 1, close - open - 1);
}

// The script holding the marker: the text from the marker to the end of its element.
QByteArray scriptAfter(const QByteArray &html, const QByteArray &marker)
{
    const int at = html.indexOf(marker);
    if (at < 0)
        return {};
    const int close = html.indexOf("</script>", at);
    return close < 0 ? QByteArray() : html.mid(at, close - at);
}

// Inside JSON text a member name in quotes cannot come from a string value, whose quotes are
// escaped; a value with a quote or backslash in it is no token and does not match.
QString accessIdIn(const QByteArray &json)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"re("access_id"\s*:\s*"([^"\\]{0,%1})")re").arg(kLongestAccessId + 1));
    static const QRegularExpression token(
        QStringLiteral(R"(\A[A-Za-z0-9._=-]{1,%1}\z)").arg(kLongestAccessId));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(json));
    if (!match.hasMatch())
        return {};
    const QString value = match.captured(1);
    return token.match(value).hasMatch() ? value : QString();
}

} // namespace

QString accessIdOfPage(const QByteArray &html)
{
    const QByteArray plain = scriptAfter(html, "window._render_data_");
    if (!plain.isEmpty()) {
        QString found = accessIdIn(plain);
        if (!found.isEmpty())
            return found;
    }
    const int marker = html.indexOf("__RENDER_DATA__");
    if (marker < 0)
        return {};
    return accessIdIn(QByteArray::fromPercentEncoding(scriptText(html, marker).trimmed()));
}

namespace {

class WebIdCache
{
public:
    QString current(const std::atomic<bool> *goOn)
    {
        const QString site = endpoints().liveSite;
        if (const auto kept = fresh(site))
            return *kept;
        std::unique_lock<QMutex> fetching = lockForFetch(goOn);
        if (const auto kept = fresh(site))
            return *kept; // another worker fetched while this one waited
        return fetchInto(site, goOn);
    }

    QString refresh(const QString &used, const std::atomic<bool> *goOn)
    {
        const QString site = endpoints().liveSite;
        std::unique_lock<QMutex> fetching = lockForFetch(goOn);
        {
            QMutexLocker lock(&m_stateLock);
            if (m_fetchedMs && m_site == site && m_value != used)
                return m_value;
        }
        return fetchInto(site, goOn);
    }

    void forget()
    {
        QMutexLocker lock(&m_stateLock);
        m_fetchedMs = 0;
        m_value.clear();
    }

private:
    std::optional<QString> fresh(const QString &site)
    {
        QMutexLocker lock(&m_stateLock);
        if (m_fetchedMs && m_site == site &&
            QDeadlineTimer::current().deadline() - m_fetchedMs <
                (m_value.isEmpty() ? kKeepMissingMs : kKeepMs))
            return m_value;
        return std::nullopt;
    }

    std::unique_lock<QMutex> lockForFetch(const std::atomic<bool> *goOn)
    {
        return lockUnlessStopped(m_fetchLock, goOn, QStringLiteral("the webid"));
    }

    // A page without the value (or no page) leaves requests without it: the service then
    // refuses the hot list, which reports that as any refusal.
    QString fetchInto(const QString &site, const std::atomic<bool> *goOn)
    {
        QString value;
        try {
            HttpRequest request;
            request.url = serviceUrl(site, QStringLiteral("/lol"));
            request.headers = {{"User-Agent", apiUserAgent()}};
            request.timeoutMs = boundedTimeoutMs;
            request.goOn = goOn;
            const HttpAnswer answer = fetchThroughGate(request, QStringLiteral("live page"));
            if (answer.status == 200)
                value = accessIdOfPage(answer.body);
            if (value.isEmpty())
                base::logger().debug(QStringLiteral("the live page (HTTP status %1) holds no "
                                                    "access_id: hot lists go without w_webid")
                                         .arg(answer.status));
        } catch (const Stopped &) {
            throw;
        } catch (const std::exception &error) {
            base::logger().debug(QStringLiteral("live page unavailable, hot lists go without "
                                                "w_webid: %1")
                                     .arg(QString::fromUtf8(error.what())));
        }
        QMutexLocker lock(&m_stateLock);
        m_site = site;
        m_value = value;
        m_fetchedMs = QDeadlineTimer::current().deadline();
        return m_value;
    }

    QMutex m_fetchLock; // one fetch at a time; held while it waits for the network
    QMutex m_stateLock; // guards the members below, never held while waiting
    QString m_site;
    QString m_value;
    qint64 m_fetchedMs = 0;
};

WebIdCache &cache()
{
    static WebIdCache instance;
    return instance;
}

} // namespace

QString webId(const std::atomic<bool> *goOn)
{
    return cache().current(goOn);
}

QString refreshWebId(const QString &used, const std::atomic<bool> *goOn)
{
    return cache().refresh(used, goOn);
}

void forgetWebId()
{
    cache().forget();
}

} // namespace service

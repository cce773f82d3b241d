#include "service/Endpoints.h"

#include <QtGlobal>

namespace service {

namespace {

// A base without a trailing slash, so that "<base><path>" never doubles it and the Referer
// built from it is scheme and host alone.
QString trimmedBase(QString base)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

Endpoints makeEndpoints(const QString &serviceUrl, const QString &danmakuUrl)
{
    Endpoints e{QStringLiteral("https://api.live.bilibili.com"),
                QStringLiteral("https://api.bilibili.com"),
                QStringLiteral("https://passport.bilibili.com"),
                QStringLiteral("https://live.bilibili.com"),
                QStringLiteral("https://space.bilibili.com"),
                QUrl(QStringLiteral("wss://broadcastlv.chat.bilibili.com:2245/sub")),
                QStringLiteral("https://quorvane.github.io/quorvane")};
    if (!serviceUrl.isEmpty()) {
        const QString base = trimmedBase(serviceUrl);
        e.liveApi = e.mainApi = e.passport = e.liveSite = e.userSpace = e.projectPage = base;
        e.serviceRedirected = true;
    }
    if (!danmakuUrl.isEmpty()) {
        e.danmaku = QUrl(danmakuUrl);
        e.danmakuRedirected = true;
    }
    return e;
}

Endpoints endpoints()
{
    return makeEndpoints(qEnvironmentVariable("QUORVANE_SERVICE_URL"),
                         qEnvironmentVariable("QUORVANE_DANMAKU_URL"));
}

QByteArray apiUserAgent()
{
    return QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                             "(KHTML, like Gecko) Chrome/142.0.0.0 Safari/537.36");
}

QUrl serviceUrl(const QString &base, const QString &path)
{
    return QUrl(base + path);
}

QUrl roomPageUrl(const QString &roomID)
{
    // The room number is a path segment: percent-encode it rather than trust its text.
    return QUrl(endpoints().liveSite + QLatin1Char('/') +
                QString::fromLatin1(QUrl::toPercentEncoding(roomID)));
}

QUrl supporterPageUrl()
{
    return serviceUrl(endpoints().projectPage, QStringLiteral("/supporters.html"));
}

QUrl payPictureUrl()
{
    return serviceUrl(endpoints().projectPage, QStringLiteral("/pay.png"));
}

QUrl introVideoUrl()
{
    return QUrl(QStringLiteral("https://search.bilibili.com/video?keyword=Quorvane"));
}

QUrl repositoryUrl()
{
    return QUrl(QStringLiteral("https://github.com/quorvane/quorvane"));
}

QUrl releasesUrl()
{
    return QUrl(QStringLiteral("https://github.com/quorvane/quorvane/releases"));
}

QUrl authorPageUrl()
{
    return QUrl(QStringLiteral("https://quorvane.github.io/quorvane"));
}

QUrl vtbListPageUrl()
{
    return serviceUrl(endpoints().projectPage, QStringLiteral("/vtb.csv"));
}

QUrl vtbSearchUrl()
{
    return QUrl(QStringLiteral("https://quorvane.github.io/quorvane/vup.html"));
}

} // namespace service

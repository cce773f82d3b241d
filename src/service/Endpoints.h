#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace service {

// Every address of the live service. The defaults are the real service; the environment
// variable QUORVANE_SERVICE_URL (one base URL) replaces every HTTP host and
// QUORVANE_DANMAKU_URL the live-comment WebSocket address, for tests and demos.
// Read from the environment at every call (cheap), from any thread.
struct Endpoints
{
    QString liveApi;                // room, status, stream-address and hot-list operations
    QString mainApi;                // follow list, account (nav)
    QString passport;               // the QR-code login
    QString liveSite;               // Referer of the stream download, room pages
    QString userSpace;              // Referer of the follow list
    QUrl danmaku;                   // live-comment WebSocket
    QString projectPage;            // the project's own pages: supporter list, payment picture
    bool serviceRedirected = false; // QUORVANE_SERVICE_URL is set
    bool danmakuRedirected = false; // QUORVANE_DANMAKU_URL is set
};

// The User-Agent of every request to the live and main API hosts and of the stream
// downloads: a current desktop browser, since the service refuses outdated ones.
QByteArray apiUserAgent();

Endpoints endpoints();

// Builds the endpoints from the two variables' values (empty: the real service).
Endpoints makeEndpoints(const QString &serviceUrl, const QString &danmakuUrl);

// "<host>/<path>" for one of the base addresses above; path starts with "/".
QUrl serviceUrl(const QString &base, const QString &path);

// The room's page on the live site.
QUrl roomPageUrl(const QString &roomID);

// The project's supporter page and the payment picture shown beside it.
QUrl supporterPageUrl();
QUrl payPictureUrl();

// Pages opened in the system browser from the menus and the version window. They are not
// redirected: they are read by the user, never by the program.
QUrl introVideoUrl(); // "B站视频": videos about the program on the service's site
QUrl repositoryUrl(); // "GitHub": the project's source
QUrl releasesUrl();   // "检查更新": the project's releases
QUrl authorPageUrl(); // the version window's link

// The project's virtual-streamer list page: the list file shown as an HTML table, every cell
// on a line of its own (read by the add-room dialog's list update).
QUrl vtbListPageUrl();
// "查询VUP": the project's page that leads to a directory of virtual streamers. Opened in the
// system browser, so not redirected.
QUrl vtbSearchUrl();

} // namespace service

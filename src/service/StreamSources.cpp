#include "service/StreamSources.h"

#include "service/ApiRequests.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace service {

namespace {

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

const Json *listOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

// Rank of a format and a codec in the order of preference; -1 for one the program does not
// read.
int formatRank(const QString &name)
{
    static const QStringList order{QStringLiteral("flv"), QStringLiteral("fmp4"),
                                   QStringLiteral("ts")};
    return int(order.indexOf(name));
}

int codecRank(const QString &name)
{
    static const QStringList order{QStringLiteral("avc"), QStringLiteral("hevc")};
    return int(order.indexOf(name));
}

Container containerOfRank(int rank)
{
    return rank == 0 ? Container::Flv : rank == 1 ? Container::Fmp4 : Container::Ts;
}

} // namespace

QString containerSuffix(Container container)
{
    switch (container) {
    case Container::Fmp4:
        return QStringLiteral("mp4");
    case Container::Ts:
        return QStringLiteral("ts");
    case Container::Flv:
        break;
    }
    return QStringLiteral("flv");
}

QStringList flvAddresses(const Json &answer)
{
    const Json &data = member(answer, "data", QStringLiteral("stream address answer"));
    QStringList addresses;
    const Json *durl = listOf(data, "durl");
    if (!durl)
        return addresses;
    for (const Json &entry : *durl) {
        const QString address = textOf(entry, "url");
        if (isWebAddress(address))
            addresses.append(address);
    }
    return addresses;
}

Json roomPlayInfo(const QString &roomID, int quality, const std::atomic<bool> &goOn)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("room_id"), QString::number(roomNumber(roomID)));
    query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("0,1"));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("0,1,2"));
    query.addQueryItem(QStringLiteral("codec"), QStringLiteral("0,1"));
    query.addQueryItem(QStringLiteral("qn"), QString::number(quality));
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("web"));
    query.addQueryItem(QStringLiteral("ptype"), QStringLiteral("8"));
    HttpRequest request;
    request.url =
        serviceUrl(endpoints().liveApi, QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo"));
    request.url.setQuery(query);
    request.goOn = &goOn;
    const QString operation = QStringLiteral("play information");
    const HttpAnswer answer = fetchApi(request, operation);
    return parseAnswer(answer.body, answer.status, operation);
}

std::vector<StreamSource> playInfoSources(const Json &answer)
{
    struct Ranked
    {
        int format;
        int codec;
        StreamSource source;
    };
    std::vector<Ranked> found;
    const Json *data = answer.is_object() && answer.contains("data") ? &answer["data"] : nullptr;
    const Json *info = data && data->is_object() && data->contains("playurl_info")
                           ? &(*data)["playurl_info"]
                           : nullptr;
    const Json *playurl =
        info && info->is_object() && info->contains("playurl") ? &(*info)["playurl"] : nullptr;
    const Json *streams = playurl ? listOf(*playurl, "stream") : nullptr;
    if (!streams)
        return {};
    for (const Json &stream : *streams) {
        const Json *formats = listOf(stream, "format");
        for (std::size_t f = 0; formats && f < formats->size(); ++f) {
            const Json &format = (*formats)[f];
            const int formatOrder = formatRank(textOf(format, "format_name"));
            const Json *codecs = listOf(format, "codec");
            for (std::size_t c = 0; formatOrder >= 0 && codecs && c < codecs->size(); ++c) {
                const Json &codec = (*codecs)[c];
                const int codecOrder = codecRank(textOf(codec, "codec_name"));
                const QString baseUrl = textOf(codec, "base_url");
                const Json *hosts = listOf(codec, "url_info");
                for (std::size_t h = 0; codecOrder >= 0 && hosts && h < hosts->size(); ++h) {
                    const QString address =
                        textOf((*hosts)[h], "host") + baseUrl + textOf((*hosts)[h], "extra");
                    if (!baseUrl.isEmpty() && isWebAddress(address))
                        found.push_back(
                            {formatOrder, codecOrder, {address, containerOfRank(formatOrder)}});
                }
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Ranked &a, const Ranked &b) {
        return a.format != b.format ? a.format < b.format : a.codec < b.codec;
    });
    std::vector<StreamSource> sources;
    sources.reserve(found.size());
    for (Ranked &ranked : found)
        sources.push_back(std::move(ranked.source));
    return sources;
}

} // namespace service

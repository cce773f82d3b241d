#include "service/HlsPlaylist.h"

#include "base/Error.h"

#include <QRegularExpression>

#include <algorithm>

namespace service {

namespace {

QByteArray afterColon(const QByteArray &line)
{
    return line.mid(line.indexOf(':') + 1).trimmed();
}

qint64 integerOf(const QByteArray &line)
{
    bool ok = false;
    const qint64 value = afterColon(line).toLongLong(&ok);
    if (!ok || value < 0)
        throw base::Error(QStringLiteral("playlist line is not a number: %1")
                              .arg(QString::fromUtf8(line.left(80))));
    return value;
}

// The URI="..." attribute of a tag's attribute list.
QString uriAttribute(const QByteArray &line)
{
    static const QRegularExpression uri(QStringLiteral("(?:^|,)URI=\"([^\"]*)\""));
    const QRegularExpressionMatch match = uri.match(QString::fromUtf8(afterColon(line)));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

HlsPlaylist parsePlaylist(const QByteArray &text)
{
    if (text.size() > kMaxPlaylistBytes)
        throw base::Error(QStringLiteral("playlist of %1 bytes is too large").arg(text.size()));
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || !lines.first().trimmed().startsWith("#EXTM3U"))
        throw base::Error(QStringLiteral("not a playlist: %1")
                              .arg(QString::fromUtf8(text.left(40)).simplified()));
    HlsPlaylist playlist;
    bool nextIsVariant = false;
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith("#EXT-X-TARGETDURATION:")) {
            playlist.targetDurationMs = int(std::min<qint64>(integerOf(line), 3600) * 1000);
        } else if (line.startsWith("#EXT-X-MEDIA-SEQUENCE:")) {
            playlist.mediaSequence = integerOf(line);
        } else if (line.startsWith("#EXT-X-MAP:")) {
            if (playlist.mapUri.isEmpty())
                playlist.mapUri = uriAttribute(line);
        } else if (line.startsWith("#EXT-X-STREAM-INF:")) {
            nextIsVariant = true;
        } else if (line.startsWith("#EXT-X-ENDLIST")) {
            playlist.ended = true;
        } else if (!line.startsWith('#')) {
            const QString uri = QString::fromUtf8(line);
            if (nextIsVariant) {
                if (playlist.variantUri.isEmpty())
                    playlist.variantUri = uri;
                nextIsVariant = false;
            } else {
                playlist.segments.append({playlist.mediaSequence + playlist.segments.size(), uri});
            }
        }
    }
    return playlist;
}

PlaylistFollower::Step PlaylistFollower::take(const HlsPlaylist &playlist)
{
    Step step;
    if (!m_initTaken && !playlist.mapUri.isEmpty()) {
        step.initUri = playlist.mapUri;
        m_initTaken = true;
    }
    if (playlist.segments.isEmpty())
        return step;
    int first = 0;
    if (m_last < 0) {
        first = std::max(0, int(playlist.segments.size()) - kJoinSegments);
    } else {
        while (first < playlist.segments.size() && playlist.segments[first].sequence <= m_last)
            ++first;
        if (first < playlist.segments.size())
            step.lost = std::max<qint64>(0, playlist.segments[first].sequence - m_last - 1);
    }
    for (int i = first; i < playlist.segments.size(); ++i)
        step.fresh.append(playlist.segments[i]);
    if (!step.fresh.isEmpty())
        m_last = step.fresh.last().sequence;
    return step;
}

int PlaylistFollower::reloadDelayMs(const HlsPlaylist &playlist, bool broughtSegments)
{
    const int target = playlist.targetDurationMs;
    return std::clamp(broughtSegments ? target : target / 2, 500, 10000);
}

} // namespace service

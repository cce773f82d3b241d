#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace livesim {

// A sample FLV split into its start (file header, metadata and codec configuration tags) and
// its media tags, so that the media tags can be repeated for ever with rewritten timestamps.
class FlvSample
{
public:
    // Throws std::runtime_error when the file is missing or is no FLV with media tags.
    explicit FlvSample(const QString &path);

    const QByteArray &start() const { return start_; }
    size_t tagCount() const { return tags_.size(); }
    quint32 loopMs() const { return loopMs_; }
    // Media tag `index` of loop `loop`, timestamp moved on by `loop` sample lengths.
    quint32 timestamp(size_t index, quint64 loop) const;
    QByteArray tag(size_t index, quint64 loop) const;

private:
    struct Tag
    {
        int offset;
        int size; // tag header, data and the trailing previous-tag-size field
        quint32 timestamp;
    };
    QByteArray data_;
    QByteArray start_;
    std::vector<Tag> tags_;
    quint32 loopMs_ = 0;
};

} // namespace livesim

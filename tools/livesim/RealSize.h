#pragma once

#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace livesim {

class FlvSample;

// The streams of the real_size rooms: one FLV file per quality code, at the size a real room
// sends at that quality (livesim-real-<qn>.flv, made at build time), each loaded on its first
// use. Streams are answered on the HTTP server's threads, so every call locks.
class RealSizeSamples
{
public:
    // The files are looked for in folder.
    explicit RealSizeSamples(QString folder);
    ~RealSizeSamples();

    // The quality codes that have a file, highest first: what a real_size room accepts.
    static const std::vector<qint64> &qualities();
    // The quality whose file serves a request for qn: qn itself when it has a file, else the
    // highest one below it, else (below every one) the lowest.
    static qint64 servedQuality(qint64 qn);

    // The file of the quality (one of qualities()), loaded once. Throws std::runtime_error
    // when it is missing or broken, on every call.
    const FlvSample &sample(qint64 quality);

private:
    struct Loaded
    {
        std::unique_ptr<const FlvSample> sample;
        std::string error;
    };
    const QString folder_;
    std::mutex mutex_;
    std::map<qint64, Loaded> loaded_;
};

} // namespace livesim

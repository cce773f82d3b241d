/*
 * Picks the real-size file for a quality and loads it on first use, keeping either the sample or
 * the load error under its quality code.
 */
#include "RealSize.h"

#include "Flv.h"

#include <stdexcept>

namespace livesim {

RealSizeSamples::RealSizeSamples(QString folder) : folder_(std::move(folder)) {}

// Defined here because destroying the unique_ptr needs the complete FlvSample type.
RealSizeSamples::~RealSizeSamples() = default;

const std::vector<qint64> &RealSizeSamples::qualities()
{
    static const std::vector<qint64> codes{10000, 400, 250, 150, 80};
    return codes;
}

// Relies on the descending order: 300 gives 250, and 20 gives 80.
qint64 RealSizeSamples::servedQuality(qint64 qn)
{
    for (const qint64 code : qualities())
        if (code <= qn)
            return code;
    return qualities().back();
}

const FlvSample &RealSizeSamples::sample(qint64 quality)
{
    std::lock_guard lock(mutex_);
    auto found = loaded_.find(quality);
    if (found == loaded_.end()) {
        Loaded entry;
        try {
            entry.sample = std::make_unique<const FlvSample>(
                folder_ + QStringLiteral("/livesim-real-%1.flv").arg(quality));
        } catch (const std::exception &error) {
            entry.error = error.what();
        }
        found = loaded_.emplace(quality, std::move(entry)).first;
    }
    // A failed load is remembered, not retried. Entries are never erased, so the returned
    // reference outlives the lock.
    if (!found->second.sample)
        throw std::runtime_error(found->second.error);
    return *found->second.sample;
}

} // namespace livesim

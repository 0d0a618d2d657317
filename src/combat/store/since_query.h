#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace ky::combat {

// What a poll of an event log gives: the log's sequence number, to pass to the
// next poll, and the entries that came since the number passed this time
// (nothing when none came).
template<typename T>
struct SinceEntries {
    std::uint64_t seq { 0 };
    std::optional<std::vector<T>> entries;
};

// The entries of `log` (oldest first, `seq` entries ever pushed) that came
// after a poller saw `after`. The difference wraps: an `after` larger than `seq`
// (from before a restart) gives every entry held, as does one older than the
// oldest entry held. Call under the log's mutex.
template<typename T>
SinceEntries<T> entries_since(std::deque<T> const& log, std::uint64_t seq, std::uint64_t after)
{
    if (after == seq)
        return { seq, std::nullopt };
    std::uint64_t const count = seq - after;
    auto first = log.begin();
    if (count < log.size())
        first = log.end() - static_cast<std::ptrdiff_t>(count);
    return { seq, std::vector<T>(first, log.end()) };
}

}

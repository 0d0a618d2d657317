#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace ky::combat {

// What a since-query answers: the log's sequence number, to pass next time, and
// the entries pushed after the one the caller saw last; no list when nothing came.
template<typename T>
struct Since {
    std::uint64_t seq { 0 };
    std::optional<std::vector<T>> entries;
};

// The entries of `held` (oldest first, the newest pushed as number `seq`) that
// came after `after`. The difference wraps: a caller that knew a larger number,
// from before a restart, gets everything held. Entries dropped by a bound are
// lost to the caller silently.
template<typename T>
Since<T> entries_since(std::deque<T> const& held, std::uint64_t seq, std::uint64_t after)
{
    if (after == seq)
        return { seq, std::nullopt };
    std::uint64_t const wanted = seq - after;
    std::size_t const count = wanted >= held.size() ? held.size() : static_cast<std::size_t>(wanted);
    return { seq, std::vector<T>(held.end() - static_cast<std::ptrdiff_t>(count), held.end()) };
}

}

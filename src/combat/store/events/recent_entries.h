#pragma once

#include "combat/store/events/loot_records.h"

#include <cstddef>
#include <deque>

namespace ky::combat {

// The recent-entry lists the game sent, one per pair of head bytes, newest
// last. Part of StorageState, reached only under DataStorage's main lock.
struct RecentEntries {
    static constexpr std::size_t LIMIT = 16;
    std::deque<RecentEntryList> lists; // at most LIMIT, oldest first

    // A list replaces the one with the same head bytes (h1, h2) and goes to the
    // back; past LIMIT lists the oldest goes. Under the write lock.
    void remember(RecentEntryList list);
};

}

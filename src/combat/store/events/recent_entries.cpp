/*
 * Erases the list with the same head bytes before checking the size, so a replacement in a full
 * deque evicts no other list.
 */
#include "combat/store/events/recent_entries.h"

#include <algorithm>

namespace ky::combat {

void RecentEntries::remember(RecentEntryList list)
{
    std::erase_if(lists, [&](RecentEntryList const& held) { return held.h1 == list.h1 && held.h2 == list.h2; });
    if (lists.size() >= LIMIT)
        lists.pop_front();
    lists.push_back(std::move(list));
}

}

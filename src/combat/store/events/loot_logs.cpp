/*
 * Turns the zone state into the context stamped on loot events, and item totals into gains by
 * comparing each with the last total remembered for its item. It also names an event's kind and
 * searches the log for equal reward cards.
 */
#include "combat/store/events/loot_logs.h"

#include <algorithm>

namespace ky::combat {

MapContext map_context(ZonesState const& zones)
{
    MapContext context;
    context.map = zones.current_map_id.value_or(0);
    context.dungeon = zones.current_dungeon_id;
    if (zones.dungeon_run) {
        context.content = zones.dungeon_run->dungeon_id;
        context.content_state = zones.dungeon_run->state;
    }
    return context;
}

std::string_view LootEvent::kind() const
{
    static constexpr std::string_view NAMES[] = { "items", "drops", "gather", "cards", "kill" };
    // This checks only the number of names; their order must follow the alternatives of Detail by
    // hand.
    static_assert(std::size(NAMES) == std::variant_size_v<Detail>);
    return NAMES[detail.index()];
}

std::vector<ItemGain> LootLog::gains(std::vector<ItemTotal> const& entries)
{
    std::vector<ItemGain> gains;
    gains.reserve(entries.size());
    for (ItemTotal const& entry : entries) {
        std::optional<std::uint64_t> previous;
        // An existing total is left untouched by try_emplace, so it can be read as the previous
        // one before being overwritten.
        auto [held, added] = item_totals.try_emplace(entry.item, entry.total);
        if (!added) {
            previous = held->second;
            held->second = entry.total;
        }
        ItemGain gain { entry.item, entry.total, ItemChange::Removed, 0 };
        if (entry.change == 0) {
            gain.change = ItemChange::New;
            gain.gained = entry.total;
        } else if (entry.change == 1) {
            gain.change = ItemChange::Changed;
            // From 10 to 14 the gain is 4; from 10 to 6 it is 0, as the unsigned difference would
            // wrap. Without an earlier total it is none.
            gain.gained = previous ? std::optional(entry.total > *previous ? entry.total - *previous : 0) : std::nullopt;
        }
        gains.push_back(gain);
    }
    return gains;
}

bool LootLog::has_cards_since(RewardCards const& cards, std::int64_t since) const
{
    auto const& held = events.entries();
    return std::any_of(held.rbegin(), held.rend(), [&](LootEvent const& event) {
        auto const* earlier = std::get_if<RewardCards>(&event.detail);
        return earlier && event.at >= since && *earlier == cards;
    });
}

}

/*
 * Writes one loot log entry as a JSON object. The entry's writer puts out kind and time, visits
 * the variant so that overload resolution picks the write_detail for the type it holds, and ends
 * with the nested place object. Each write_detail adds whole members that start with a comma and
 * leaves the outer object open, so it only works after an earlier member. Lists go through one
 * helper that takes the element writer as a callback.
 */
#include "combat/records/loot_event_json.h"

#include <string_view>
#include <type_traits>

namespace ky::json {

namespace {

using combat::DropEntry;
using combat::GatheringEvent;
using combat::ItemGain;
using combat::KillLoot;
using combat::RewardCards;

std::string_view change_name(combat::ItemChange change)
{
    switch (change) {
    case combat::ItemChange::New:
        return "new";
    case combat::ItemChange::Changed:
        return "changed";
    case combat::ItemChange::Removed:
        return "removed";
    }
    // Reached only by a value that no case names. The switch has no default, so compilers that
    // warn about unhandled enumerators can point out a new one.
    return "removed";
}

std::string_view owner_name(combat::DropOwner owner)
{
    switch (owner) {
    case combat::DropOwner::You:
        return "you";
    case combat::DropOwner::Party:
        return "party";
    case combat::DropOwner::Other:
        return "other";
    }
    return "other";
}

// The comma goes before each element except the first, so an empty list gives [] and a single
// element has no comma. The callback must write exactly one complete JSON value.
template<typename T>
void write_list(Writer& writer, std::vector<T> const& items, auto&& write_one)
{
    writer.raw('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            writer.raw(',');
        write_one(items[i]);
    }
    writer.raw(']');
}

void write_detail(Writer& writer, std::vector<ItemGain> const& gains)
{
    writer.next_key("items");
    write_list(writer, gains, [&](ItemGain const& gain) {
        writer.raw("{\"item\":");
        writer.unsigned_integer(gain.item);
        writer.next_key("total");
        writer.unsigned_integer(gain.total);
        writer.next_key("change");
        writer.string(change_name(gain.change));
        writer.next_key("gained");
        // Presence decides, not the value: a known gain of 0 is written as 0, and null means that
        // no gain is known.
        if (gain.gained)
            writer.unsigned_integer(*gain.gained);
        else
            writer.null();
        writer.raw('}');
    });
}

void write_detail(Writer& writer, std::vector<DropEntry> const& drops)
{
    writer.next_key("drops");
    write_list(writer, drops, [&](DropEntry const& drop) {
        writer.raw("{\"source\":");
        writer.unsigned_integer(drop.source);
        writer.next_key("mob");
        if (drop.mob)
            writer.unsigned_integer(*drop.mob);
        else
            writer.null();
        writer.next_key("item");
        writer.unsigned_integer(drop.item);
        writer.next_key("count");
        writer.unsigned_integer(drop.count);
        writer.next_key("owner");
        writer.string(owner_name(drop.owner));
        writer.raw('}');
    });
}

void write_detail(Writer& writer, GatheringEvent const& gathering)
{
    // Puts the comma before the key, so it may only be called once the word for "type" has been
    // written.
    auto number = [&](std::string_view name, std::uint32_t value) {
        writer.next_key(name);
        writer.unsigned_integer(value);
    };
    writer.next_key("gather");
    writer.raw("{\"type\":");
    // The key "type" is already open here, so each case has to write its word first and its
    // numbers after it. A new gathering type needs a case of its own, or the key would be left
    // without a value.
    switch (gathering.type) {
    case combat::GatheringType::Refused:
        writer.string("refused");
        number("node", gathering.node);
        break;
    case combat::GatheringType::Started:
        writer.string("started");
        number("node", gathering.node);
        number("n", gathering.n);
        break;
    case combat::GatheringType::Done:
        writer.string("done");
        number("node", gathering.node);
        number("status", gathering.status);
        number("item", gathering.item);
        number("count", gathering.count);
        number("bonus", gathering.bonus);
        number("extraItem", gathering.extra_item);
        number("extraCount", gathering.extra_count);
        break;
    }
    writer.raw('}');
}

// Writes pairs as short arrays, so items 1001 three times and 1002 once become
// [[1001,3],[1002,1]]. It writes no key, because a card uses it for both "bonus" and "items".
void write_items(Writer& writer, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& items)
{
    write_list(writer, items, [&](auto const& item) {
        writer.raw('[');
        writer.unsigned_integer(item.first);
        writer.raw(',');
        writer.unsigned_integer(item.second);
        writer.raw(']');
    });
}

void write_detail(Writer& writer, RewardCards const& cards)
{
    writer.next_key("cards");
    write_list(writer, cards, [&](combat::RewardCard const& card) {
        writer.raw("{\"bonus\":");
        write_items(writer, card.bonus);
        writer.next_key("items");
        write_items(writer, card.items);
        writer.next_key("tokens");
        writer.unsigned_integer(card.tokens);
        writer.raw('}');
    });
}

// Unlike the other details, a kill has no wrapping member: its four keys sit directly in the entry
// beside "kind" and "at".
void write_detail(Writer& writer, KillLoot const& kill)
{
    writer.next_key("entity");
    // The cast makes 32-bit values from 2147483648 up come out negative: 4294967295 is written as
    // -1. A plugin that compares ids has to use the same signed form.
    writer.integer(static_cast<std::int32_t>(kill.entity));
    writer.next_key("mob");
    writer.integer(static_cast<std::int32_t>(kill.mob));
    writer.next_key("byYou");
    writer.boolean(kill.by_you);
    writer.next_key("byParty");
    writer.boolean(kill.by_party);
}

}

void Codec<combat::LootEvent>::write(Writer& writer, combat::LootEvent const& event)
{
    writer.raw("{\"kind\":");
    writer.string(event.kind());
    writer.next_key("at");
    writer.integer(event.at);
    // A new alternative in the variant needs a matching write_detail overload above, or this line
    // does not compile.
    std::visit([&](auto const& detail) { write_detail(writer, detail); }, event.detail);
    writer.next_key("atPlace");
    writer.raw("{\"map\":");
    writer.integer(event.context.map);
    writer.next_key("dungeon");
    writer.integer(event.context.dungeon);
    writer.next_key("content");
    writer.unsigned_integer(event.context.content);
    writer.next_key("contentState");
    writer.unsigned_integer(event.context.content_state);
    // The first brace closes "atPlace", the second the whole entry.
    writer.raw("}}");
}

}

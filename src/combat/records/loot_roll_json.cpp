/*
 * Writes one logged loot roll as a JSON object: time and type first, then only the members that
 * belong to the type. Small helpers each add one member with its leading comma, and the switch in
 * the event's writer decides which are called and in what order.
 */
#include "combat/records/loot_roll_json.h"

#include <string_view>

namespace ky::json {

namespace {

using combat::LootRoll;
using combat::LootRollType;

std::string_view type_name(LootRollType type)
{
    switch (type) {
    case LootRollType::Open:
        return "open";
    case LootRollType::Mine:
        return "mine";
    case LootRollType::Roll:
        return "roll";
    case LootRollType::Won:
        return "won";
    case LootRollType::Pass:
        return "pass";
    }
    return "open";
}

// Like the other helpers, it relies on a member already being there, since next_key starts with a
// comma.
void write_roll_id(Writer& writer, LootRoll const& roll)
{
    writer.next_key("rollId");
    writer.string(roll.roll_id);
}

void write_item_id(Writer& writer, LootRoll const& roll)
{
    writer.next_key("itemId");
    writer.unsigned_integer(roll.item_id);
}

void write_roll(Writer& writer, LootRoll const& roll)
{
    writer.next_key("roll");
    writer.unsigned_integer(roll.roll);
}

// A decoded roll of these types always names its player; a record built
// without one writes null rather than inventing a name.
void write_player(Writer& writer, LootRoll const& roll)
{
    writer.next_key("player");
    if (!roll.player) {
        writer.null();
        return;
    }
    writer.raw("{\"serverId\":");
    writer.unsigned_integer(roll.player->server_id);
    writer.next_key("name");
    writer.string(roll.player->name);
    writer.raw('}');
}

}

void Codec<combat::LootRollEvent>::write(Writer& writer, combat::LootRollEvent const& event)
{
    LootRoll const& roll = event.roll;
    writer.raw("{\"at\":");
    writer.integer(event.at);
    writer.next_key("type");
    writer.string(type_name(roll.type));
    // The keys depend on the type, so a plugin must read "type" first: "mine" has no itemId,
    // "roll" has no rollId, and only "open" has count and endsAt.
    switch (roll.type) {
    case LootRollType::Open:
        write_roll_id(writer, roll);
        write_item_id(writer, roll);
        writer.next_key("count");
        writer.unsigned_integer(roll.count);
        writer.next_key("endsAt");
        writer.integer(roll.ends_at);
        break;
    case LootRollType::Mine:
        write_roll_id(writer, roll);
        write_roll(writer, roll);
        break;
    case LootRollType::Roll:
        write_item_id(writer, roll);
        write_player(writer, roll);
        write_roll(writer, roll);
        break;
    // Both outcomes carry the same members and differ only in the type word. Neither includes the
    // rolled number.
    case LootRollType::Won:
    case LootRollType::Pass:
        write_roll_id(writer, roll);
        write_item_id(writer, roll);
        write_player(writer, roll);
        break;
    }
    writer.raw('}');
}

}

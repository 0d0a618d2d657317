// The spawn family, the name stages and the records outside whole messages.

#include "capture/messages/spawn_decoders.h"

#include "base/byte_reader.h"
#include "combat/store/data_storage.h"
#include "combat/store/names.h"

#include <map>

namespace ky::capture {

namespace {

// What a decoder that found no record of its kind answers.
Error none_found() { return Error("none_found"); }

bool summon_ownership(Message const& message) { return message.has_opcode(0x04, 0x8D); }
bool player_spawn(Message const& message) { return message.has_opcode(0x44, 0x36) || message.has_opcode(0x45, 0x36); }
bool summon_spawn(Message const& message) { return message.has_opcode(0x40, 0x36) || message.has_opcode(0x41, 0x36); }

// A spawn with a stagger tail: at least 15 bytes, 03 01 at len-15, 00 at the end.
bool stagger_tail(Message const& message)
{
    std::span<const std::uint8_t> const bytes = message.bytes;
    std::size_t const len = bytes.size();
    return message.has_opcode(0x41, 0x36) && len >= 15 && bytes[len - 15] == 3 && bytes[len - 14] == 1 && bytes[len - 1] == 0;
}

// The stagger of the spawned entity: the u32 maximum at len-13 and value at len-9.
Result<void> decode_and_apply_stagger_tail(Message const& message, Context&, combat::DataStorage& store)
{
    ByteReader tail(message.bytes);
    (void)tail.skip(message.bytes.size() - 13); // the matcher saw 15 bytes or more
    auto max = tail.u32_le();
    auto value = tail.u32_le();
    ByteReader body(message.bytes);
    if (!body.skip(message.body_start()))
        return Error("stagger_truncated");
    auto entity = body.varint31();
    if (!max || !value || !entity)
        return Error("stagger_truncated");
    if (*max >= 100'001 || *value < 1 || *value > *max)
        return Error("stagger_out_of_range");
    store.stagger_update(*entity, *max, *value);
    return {};
}

Result<void> decode_and_apply_summon_owner(Message const& message, Context&, combat::DataStorage& store)
{
    auto owner = decode_summon_owner(message.bytes);
    if (!owner)
        return none_found();
    apply_summon_owner(*owner, message.bytes, store);
    return {};
}

Result<void> not_read(Message const&, Context&, combat::DataStorage&) { return Error("not_decoded"); }

// Player records anywhere in the message; the first that applies wins.
Result<void> decode_and_apply_player_records(Message const& message, Context&, combat::DataStorage& store)
{
    for (PlayerRecordCandidate const& candidate : decode_player_records(message.bytes)) {
        if (apply_player_name(message.bytes, candidate.entity, candidate.name_position, candidate.name_length, store))
            return {};
    }
    return none_found();
}

Result<void> decode_and_apply_name_list(Message const& message, Context&, combat::DataStorage& store)
{
    if (apply_name_list(decode_name_list(message.bytes), store))
        return {};
    return none_found();
}

Result<void> decode_and_apply_player_list(Message const& message, Context&, combat::DataStorage& store)
{
    if (apply_player_list(decode_player_list(message.bytes), store))
        return {};
    return none_found();
}

}

std::optional<SummonOwner> decode_summon_owner(std::span<const std::uint8_t>) { return std::nullopt; }

std::vector<PlayerRecordCandidate> decode_player_records(std::span<const std::uint8_t>) { return {}; }

std::vector<NameListEntry> decode_name_list(std::span<const std::uint8_t>) { return {}; }

std::vector<PlayerListEntry> decode_player_list(std::span<const std::uint8_t>) { return {}; }

bool apply_player_name(std::span<const std::uint8_t>, combat::EntityId, std::size_t, std::size_t, combat::DataStorage&) { return false; }

void apply_summon_owner(SummonOwner const& owner, std::span<const std::uint8_t> message, combat::DataStorage& store)
{
    if (store.is_linked_summon(owner.summon))
        store.link_summon(owner.owner, owner.summon);
    if (owner.has_name)
        (void)apply_player_name(message, owner.owner, owner.name_position, owner.name_length, store); // named or not, the record was found
}

bool apply_name_list(std::vector<NameListEntry> entries, combat::DataStorage& store)
{
    std::map<combat::EntityId, NameListEntry> kept;
    for (NameListEntry& entry : entries) {
        auto found = kept.find(entry.entity);
        if (found == kept.end())
            kept.emplace(entry.entity, std::move(entry));
        else if (entry.end - entry.start > found->second.end - found->second.start)
            found->second = std::move(entry);
    }
    bool roster_named = false;
    for (auto& [entity, entry] : kept) {
        if (store.nickname_of(entity))
            continue;
        if (kept.size() == 1 && !store.is_in_combat_data(entity) && !combat::contains_cjk(entry.name)) {
            store.set_pending_name(entity, std::move(entry.name));
        } else {
            store.record_roster_name(entity, std::move(entry.name));
            roster_named = true;
        }
    }
    return roster_named;
}

bool apply_player_list(std::vector<PlayerListEntry> entries, combat::DataStorage& store)
{
    for (auto& [name, entity] : entries)
        store.record_roster_name(entity, std::move(name));
    return !entries.empty();
}

std::vector<KindRow> spawn_rows_before_kinds()
{
    std::vector<KindRow> rows;
    rows.push_back({ 6, Chain::Also, Claim::Claims, Place::Message, "summon ownership", summon_ownership, decode_and_apply_summon_owner, {} });
    rows.push_back({ 7, Chain::Also, Claim::Leaves, Place::Message, "spawn stagger tail", stagger_tail, decode_and_apply_stagger_tail, {} });
    rows.push_back({ 7, Chain::Also, Claim::Leaves, Place::Message, "player spawn", player_spawn, not_read, {} });
    rows.push_back({ 7, Chain::Also, Claim::Claims, Place::Message, "summon spawn", summon_spawn, not_read, {} });
    rows.push_back({ 8, Chain::Also, Claim::Claims, Place::Every, "player records", any_message, decode_and_apply_player_records, {} });
    rows.push_back({ 9, Chain::Else, Claim::Claims, Place::Every, "name list", any_message, decode_and_apply_name_list, {} });
    rows.push_back({ 9, Chain::Else, Claim::Claims, Place::Every, "player list", any_message, decode_and_apply_player_list, {} });
    return rows;
}

std::vector<KindRow> spawn_rows_outside_messages()
{
    std::vector<KindRow> rows;
    rows.push_back({ 0, Chain::Also, Claim::Leaves, Place::Outside, "actor record", any_message, not_read, {} });
    rows.push_back({ 0, Chain::Also, Claim::Leaves, Place::Outside, "spawn record", any_message, not_read, {} });
    rows.push_back({ 0, Chain::Also, Claim::Leaves, Place::Outside, "self and player records", any_message, not_read, {} });
    rows.push_back({ 0, Chain::Also, Claim::Leaves, Place::Outside, "party roster", any_message, not_read, {} });
    return rows;
}

}

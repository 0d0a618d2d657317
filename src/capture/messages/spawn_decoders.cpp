// The spawn family, the name stages and the records outside whole messages.

#include "capture/messages/spawn_decoders.h"

#include "base/byte_reader.h"
#include "base/text.h"
#include "base/varint.h"
#include "capture/messages/character_records.h"
#include "capture/messages/party_roster.h"
#include "capture/messages/profile_reader.h"
#include "capture/stream/character_names.h"
#include "capture/stream/player_ids.h"
#include "capture/stream/record_bounds.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/names/names.h"
#include "combat/store/names/names_write.h"
#include "combat/store/profiles/profiles_write.h"
#include "combat/store/stagger/stagger_write.h"
#include "i18n/characters.h"
#include "i18n/npc_table.h"
#include "logging/log.h"

#include <algorithm>
#include <map>

namespace ky::capture {

namespace {

// Spawn ids past this are folded into the store's 14-bit key space above 0x4000.
constexpr std::uint32_t FOLD_ABOVE = 1'000'000;
// Name limits count bytes, not characters, since they are compared with the length byte in front
// of the text.
constexpr std::size_t MAX_SPAWN_NAME = 48;
constexpr std::size_t MAX_RECORD_NAME = 36;
// The search windows are in bytes. All but HP_SEARCH start at the byte after the spawn's own id;
// HP_SEARCH starts at the marker that follows the NPC code.
constexpr std::size_t NPC_SEARCH = 60;
constexpr std::size_t HP_SEARCH = 67;
constexpr std::size_t MARKER_SEARCH = 120;
constexpr std::size_t PATTERN_SEARCH = 240;
// 1 January 2100, 00:00 at UTC+9, as Unix ms: the game's "never expires" time,
// which a summon's spawn puts right before its owner's id.
constexpr std::uint64_t OWNER_MARKER = 4'102'412'400'000;

bool is_any_entity_id(std::uint32_t id) { return id >= 1 && id <= MAX_ENTITY_ID; }

// Ids up to and including 1,000,000 stay as they are; larger ones land in 0x4000..0x7FFF. For
// example 1,000,001 is 0xF4241, its low 14 bits are 0x0241, and the key becomes 0x4241. Large ids
// that differ by a multiple of 16,384 share a key.
combat::EntityId fold_spawn_id(std::uint32_t id) { return id > FOLD_ABOVE ? 0x4000 + (id & 0x3FFF) : id; }

// A name field at `at`: an odd check byte, a length of 1..48, a valid player name.
std::optional<NameAt> spawn_name_field(std::span<const std::uint8_t> message, std::size_t check)
{
    // Requiring check + 1 to be inside the message makes both header bytes readable and keeps
    // start at or below the size, so the subtraction in the length test below can't wrap.
    if (check + 1 >= message.size() || message[check] % 2 == 0)
        return std::nullopt;
    std::size_t const length = message[check + 1];
    std::size_t const start = check + 2;
    if (length < 1 || length > MAX_SPAWN_NAME || length > message.size() - start)
        return std::nullopt;
    // Only the shape has been tested here and the name is left empty; the callers run
    // valid_player_name over the range start..end and fill it in.
    return NameAt { {}, start, start + length };
}

// Looks for the byte 06 followed by the owner as a u32, four bytes that are not checked, two zero
// bytes, a u16 of 1..9,999, a length byte of at most 40 and that many bytes of valid UTF-8. So
// many conditions are needed because the search tries every offset up to the end of the message.
std::optional<combat::EntityId> find_parent_owner(std::span<const std::uint8_t> message, std::size_t from, combat::EntityId id)
{
    // Starting at 1 or later keeps message[i - 1] in range, and i + 13 <= size keeps the length
    // byte at i + 12 in range.
    for (std::size_t i = std::max<std::size_t>(from, 1); i + 13 <= message.size(); ++i) {
        if (message[i - 1] != 0x06)
            continue;
        auto const owner = u32_le_at(message, i);
        auto const tag = u16_le_at(message, i + 10);
        if (!owner || !is_any_entity_id(*owner) || *owner == id || message[i + 8] != 0 || message[i + 9] != 0 || !tag || *tag < 1 || *tag > 9'999)
            continue;
        std::size_t const length = message[i + 12];
        if (length > 40 || i + 13 + length > message.size() || !is_valid_utf8(text_of_bytes(message.subspan(i + 13, length))))
            continue;
        return *owner;
    }
    return std::nullopt;
}

// Searches for the eight-byte OWNER_MARKER from q up to 120 bytes further and takes the varint
// right behind it as the owner.
std::optional<combat::EntityId> find_marker_owner(std::span<const std::uint8_t> message, std::size_t q, combat::EntityId id)
{
    if (message.size() < 8)
        return std::nullopt;
    // The bound is inclusive: the last offset tried still has eight bytes for the marker. The size
    // test above keeps the subtraction from wrapping.
    std::size_t const last = std::min(message.size() - 8, q + MARKER_SEARCH);
    for (std::size_t i = q; i <= last; ++i) {
        if (u64_le_at(message, i) != OWNER_MARKER)
            continue;
        // A marker without a readable id in range behind it doesn't end the search; a later marker
        // may still give the owner.
        auto const owner = varint::record_field_at(message, i + 8);
        if (!owner || !is_any_entity_id(owner->value))
            continue;
        // A marker that names the spawn itself does end the search, with no owner.
        if (owner->value == id)
            return std::nullopt;
        return owner->value;
    }
    return std::nullopt;
}

// Looks for 07 02 01 or 07 02 06 followed by the owner as a u32. Unlike the other two searches,
// the first match decides: if its id is cut off, below 100, too large or the spawn's own, there is
// no owner and no later match is tried.
std::optional<combat::EntityId> find_pattern_owner(std::span<const std::uint8_t> message, std::size_t q, combat::EntityId id)
{
    std::size_t const limit = std::min(message.size(), q + PATTERN_SEARCH);
    for (std::size_t r = q; r + 3 <= limit; ++r) {
        if (message[r] != 0x07 || message[r + 1] != 0x02 || (message[r + 2] != 0x01 && message[r + 2] != 0x06))
            continue;
        // The loop only guarantees the three pattern bytes, so the four bytes of the id need their
        // own bounds test.
        auto const owner = r + 7 <= message.size() ? u32_le_at(message, r + 3) : std::nullopt;
        if (owner && *owner >= 100 && *owner <= MAX_ENTITY_ID && *owner != id)
            return *owner;
        return std::nullopt;
    }
    return std::nullopt;
}

// The NPC facts of a spawn: its code (a mob's boss and dummy marks with it) and HP maximum.
void apply_npc(combat::DataStorage& store, i18n::NpcTable const& npc_table, combat::EntityId id, SpawnNpc const& npc)
{
    store.entities().reclassify_as_mob(id, npc.code);
    auto const code = static_cast<std::int32_t>(npc.code);
    store.entities().mark_npc(id, { .boss = npc_table.is_boss(code), .dummy = npc_table.is_dummy(code) });
    // Without a readable HP pair the store's maximum is left alone rather than set to zero.
    if (npc.max_hp)
        store.hp().set_spawn_max_hp(id, *npc.max_hp);
}

std::string spawn_name_text(SummonSpawn const& spawn) { return spawn.name ? spawn.name->name : std::string(); }

// The ways a spawn names its owner, tried in order once the spawn is no monster.
bool link_owner(combat::DataStorage& store, SummonSpawn const& spawn)
{
    // The first way that yields an owner returns at once, so the order is the priority: the parent
    // record, then a name already known to the store, then the marker, then the byte pattern.
    combat::EntityId const id = spawn.id;
    if (spawn.parent_owner) {
        combat::EntityId const owner = *spawn.parent_owner;
        store.entities().add_spawned_small_id(owner);
        store.entities().confirm_summon(id, owner);
        KY_DEBUG("Summon {} linked to owner {} via parent_key", id, owner);
        summon_spawn_owner(store, owner, spawn_name_text(spawn));
        return true;
    }
    if (spawn.name) {
        // Here the spawn carries its owner's name. The link works only if the store already knows
        // an entity of that name, and one that resolves to the spawn itself is passed over.
        if (auto owner = store.entities().entity_of_name(spawn.name->name); owner && *owner != id) {
            store.entities().confirm_summon(id, *owner);
            KY_TRACE("Summon {} linked to owner {} via spawn name '{}'", id, *owner, spawn.name->name);
            return true;
        }
    }
    if (spawn.marker_owner) {
        store.entities().confirm_summon(id, *spawn.marker_owner);
        return true;
    }
    // The byte pattern is the loosest evidence, so an owner already known as a mob is refused
    // here.
    if (spawn.pattern_owner && !store.entities().has_mob_code(*spawn.pattern_owner)) {
        store.entities().confirm_summon(id, *spawn.pattern_owner);
        // Kind 0x1F can reach this point too, but only for 0x5F is the spawn's name recorded as
        // the name of the owner.
        if (spawn.kind == 0x5F)
            summon_spawn_owner(store, *spawn.pattern_owner, spawn_name_text(spawn));
        return true;
    }
    return false;
}

// What a decoder that found no record of its kind answers.
Error none_found()
{
    // Most messages carry no record of these kinds: the text is made once.
    static Error const error { std::string(NONE_FOUND) };
    return error;
}

bool summon_ownership_kind(Message const& message) { return message.has_opcode(0x04, 0x8D); }
bool player_spawn_kind(Message const& message) { return message.has_opcode(0x44, 0x36) || message.has_opcode(0x45, 0x36); }
bool summon_spawn_kind(Message const& message) { return message.has_opcode(0x40, 0x36) || message.has_opcode(0x41, 0x36); }

// A spawn with a stagger tail: at least 15 bytes, 03 01 at len-15, 00 at the end.
bool stagger_tail(Message const& message)
{
    std::span<const std::uint8_t> const bytes = message.bytes;
    std::size_t const len = bytes.size();
    // The length test must come before the indexing. In a 40-byte message 03 01 stands at 25 and
    // 26, the maximum at 27..30, the value at 31..34, and the last byte, 39, is zero.
    return message.has_opcode(0x41, 0x36) && len >= 15 && bytes[len - 15] == 3 && bytes[len - 14] == 1 && bytes[len - 1] == 0;
}

// The stagger of the spawned entity: the u32 maximum at len-13 and value at len-9.
Result<void> decode_and_apply_stagger_tail(Message const& message, Context&, combat::DataStorage& store)
{
    // Two readers are used because the figures are located from the end of the message and the
    // entity id from its start.
    ByteReader tail(message.bytes);
    (void)tail.skip(message.bytes.size() - 13); // the matcher saw 15 bytes or more
    auto max = tail.u32_le();
    auto value = tail.u32_le();
    ByteReader body(message.bytes);
    if (!body.skip(message.body_start()))
        return Error("stagger_truncated");
    auto entity = body.varint_low32();
    if (!max || !value || !entity)
        return Error("stagger_truncated");
    // The maximum may be at most 100,000 and the value must be 1..maximum, which also rules out a
    // maximum of zero.
    if (*max >= 100'001 || *value < 1 || *value > *max)
        return Error("stagger_out_of_range");
    store.stagger().stagger_update(*entity, *max, *value);
    return {};
}

Result<void> decode_and_apply_summon_owner(Message const& message, Context&, combat::DataStorage& store)
{
    // Takes the whole message rather than the body, because parse_summon_owner steps over the
    // length prefix and tests the opcode itself.
    auto owner = parse_summon_owner(message.bytes);
    if (!owner)
        return none_found();
    apply_summon_owner(*owner, message.bytes, store);
    return {};
}

i18n::NpcTable const& npc_table_of(Context const& context)
{
    // The fallback is static so that the returned reference stays valid after the call when the
    // context has no table.
    static i18n::NpcTable const empty;
    return context.state.npc_table ? *context.state.npc_table : empty;
}

// A spawn in a whole message starts after the opcode; one found outside whole
// messages at the offset the second pass gives.
Result<void> summon_spawn_at(std::size_t p, Message const& message, Context const& context, combat::DataStorage& store)
{
    // A false result doesn't mean that nothing was stored: summon_spawn may already have dropped
    // the old link and recorded the NPC facts of a monster or of a spawn with no owner.
    if (summon_spawn(store, npc_table_of(context), message.bytes, p))
        return {};
    return Error("no_owner");
}

Result<void> player_spawn_at(std::size_t p, Message const& message, combat::DataStorage& store)
{
    // player_spawn returns nothing and silently ignores a record it can't parse, so the parse is
    // done here first to know what to answer.
    if (!parse_player_spawn(message.bytes, p))
        return none_found();
    player_spawn(store, message.bytes, p);
    return {};
}

Result<void> decode_and_apply_summon_spawn(Message const& message, Context& context, combat::DataStorage& store)
{
    return summon_spawn_at(message.body_start(), message, context, store);
}

Result<void> decode_and_apply_player_spawn(Message const& message, Context&, combat::DataStorage& store)
{
    return player_spawn_at(message.body_start(), message, store);
}

Result<void> outside_summon_spawn(Message const& message, Context& context, combat::DataStorage& store)
{
    return summon_spawn_at(message.offset, message, context, store);
}

Result<void> outside_player_spawn(Message const& message, Context&, combat::DataStorage& store)
{
    return player_spawn_at(message.offset, message, store);
}

// Player records anywhere in the message; the first that applies wins.
std::string_view decode_and_apply_player_records(Message const& message, Context&, combat::DataStorage& store)
{
    for (PlayerRecordCandidate const& candidate : scan_player_records(message.bytes)) {
        // In the decoders that return text, an empty text means success. A candidate that is
        // refused, for instance because its entity already has a name, lets the next one be tried.
        if (apply_player_name(store, message.bytes, candidate.entity, candidate.name_position, candidate.name_length))
            return {};
    }
    return NONE_FOUND;
}

std::string_view decode_and_apply_name_list(Message const& message, Context&, combat::DataStorage& store)
{
    // A name that was only set aside as pending counts as none found, because apply_name_list
    // reports just the names it recorded.
    if (apply_name_list(scan_name_list(message.bytes), store))
        return {};
    return NONE_FOUND;
}

std::string_view decode_and_apply_player_list(Message const& message, Context&, combat::DataStorage& store)
{
    if (apply_player_list(scan_player_list(message.bytes), store))
        return {};
    return NONE_FOUND;
}

std::string_view decode_and_apply_character_records(Message const& message, Context&, combat::DataStorage& store)
{
    if (!self_and_player_records(store, message.bytes))
        return NONE_FOUND;
    return {};
}

}

std::optional<NameAt> read_spawn_name(std::span<const std::uint8_t> message, std::size_t q)
{
    // The field is tried at q + 4 first and at q + 2 only if the bytes there don't have the shape
    // of a field. A well-formed field at q + 4 whose text is no valid name gives no name at all.
    auto field = spawn_name_field(message, q + 4);
    if (!field)
        field = spawn_name_field(message, q + 2);
    if (!field)
        return std::nullopt;
    auto name = valid_player_name(message.subspan(field->start, field->end - field->start));
    if (!name)
        return std::nullopt;
    field->name = std::move(*name);
    return field;
}

// The NPC code is the three bytes before the first 00 00 02 or 00 40 02 in the window. The HP
// maximum is optional and is searched for behind that marker.
std::optional<SpawnNpc> read_spawn_npc(std::span<const std::uint8_t> message, std::size_t q)
{
    std::size_t const len = message.size();
    if (len < 2)
        return std::nullopt;
    // Stopping two bytes short of the end keeps message[k + 2] readable; the length test above
    // keeps len - 2 from wrapping.
    std::size_t const limit = std::min(len - 2, q + NPC_SEARCH);
    for (std::size_t k = q; k < limit; ++k) {
        if (message[k] != 0x00 || (message[k + 1] != 0x00 && message[k + 1] != 0x40) || message[k + 2] != 0x02)
            continue;
        // The first marker decides. If fewer than three bytes lie between q and it, the code would
        // overlap the entity id, so the spawn has no NPC facts.
        if (k < q + 3)
            return std::nullopt;
        // Little-endian, 24 bits: the bytes 39 30 00 give 0x003039, which is 12345.
        SpawnNpc npc { static_cast<std::uint32_t>(message[k - 3] | (message[k - 2] << 8) | (message[k - 1] << 16)), std::nullopt };
        std::size_t const hp_limit = std::min(k + HP_SEARCH, len - 2);
        for (std::size_t m = k + 3; m < hp_limit; ++m) {
            // An HP pair is 01 followed by two variable-length fields, the current value and then
            // the maximum. Since 01 is a common byte, the pair counts only if the first value is
            // above zero and the second is not below it: 800 then 1000 gives 1000, while 1000 then
            // 800 is skipped and the search goes on.
            if (message[m] != 0x01)
                continue;
            auto const first = varint::wide_field(message.subspan(m + 1));
            if (!first)
                continue;
            auto const second = varint::wide_field(message.subspan(m + 1 + first->length));
            if (second && first->value > 0 && second->value >= first->value) {
                npc.max_hp = second->value;
                break;
            }
        }
        // The code alone is enough; max_hp stays empty if no pair fitted.
        return npc;
    }
    return std::nullopt;
}

// Only reads; storing is left to summon_spawn. It collects every owner hint the kind byte allows
// and leaves the choice between them to link_owner.
std::optional<SummonSpawn> decode_summon_spawn(std::span<const std::uint8_t> message, std::size_t p)
{
    auto const entity = varint::record_field_at(message, p);
    if (!entity)
        return std::nullopt;
    SummonSpawn spawn;
    // Folded before the owner searches, so these compare their candidates with the key the store
    // uses, not with the raw id.
    spawn.id = fold_spawn_id(entity->value);
    std::size_t const q = p + entity->length;
    spawn.npc = read_spawn_npc(message, q);
    // A message that ends here still gives the id and any NPC facts. The kind stays empty, which
    // summon_spawn takes as a sign not to look for an owner.
    if (q + 2 >= message.size())
        return spawn;
    std::uint8_t const kind = message[q];
    spawn.kind = kind;
    spawn.name = read_spawn_name(message, q);
    // Starting behind the name keeps its bytes from being mistaken for a parent record; without a
    // name the search starts five bytes after the id.
    std::size_t const search_from = spawn.name ? std::max<std::size_t>(spawn.name->end, 1) : q + 5;
    if (kind == 0x5F)
        spawn.parent_owner = find_parent_owner(message, search_from, spawn.id);
    // Kinds 0x1D and 0x5D can name an owner only by the marker or the spawn name, 0x1F also by the
    // pattern, and 0x5F in every way. Other kinds have just the spawn name.
    if (kind == 0x1D || kind == 0x1F || kind == 0x5D || kind == 0x5F)
        spawn.marker_owner = find_marker_owner(message, q, spawn.id);
    if (kind == 0x1F || kind == 0x5F)
        spawn.pattern_owner = find_pattern_owner(message, q, spawn.id);
    return spawn;
}

std::optional<PlayerSpawn> parse_player_spawn(std::span<const std::uint8_t> message, std::size_t p)
{
    auto const entity = varint::record_field_at(message, p);
    if (!entity || !is_any_entity_id(entity->value))
        return std::nullopt;
    // Here the name field has one fixed place, four bytes after the id, with no second try at two
    // as in read_spawn_name. The field's end is kept because player_spawn reads the profile from
    // there.
    auto const field = spawn_name_field(message, p + entity->length + 4);
    if (!field)
        return std::nullopt;
    auto name = valid_player_name(message.subspan(field->start, field->end - field->start));
    if (!name)
        return std::nullopt;
    return PlayerSpawn { entity->value, std::move(*name), field->start, field->end };
}

// After the prefix and 04 8D come the summon's id, four skipped bytes and the owner's id, then
// optionally one more varint, a length byte and the owner's name. Zero ids and a summon that owns
// itself are refused.
std::optional<SummonOwner> parse_summon_owner(std::span<const std::uint8_t> message)
{
    auto const prefix = varint::message_prefix_length(message);
    if (!prefix || message.size() < *prefix + 2 || message[*prefix] != 0x04 || message[*prefix + 1] != 0x8D)
        return std::nullopt;
    ByteReader reader(message);
    if (!reader.skip(*prefix + 2))
        return std::nullopt;
    auto const summon = reader.varint_low32();
    if (!summon || *summon == 0 || !reader.skip(4))
        return std::nullopt;
    auto const owner = reader.varint_low32();
    if (!owner || *owner == 0 || *owner == *summon)
        return std::nullopt;
    SummonOwner record { *summon, *owner };
    // Both ids are known by now, so a missing or badly sized name doesn't spoil the record; it is
    // returned without one.
    if (!reader.varint_low32())
        return record;
    // The length byte has been consumed when remaining() and position() are asked, so both refer
    // to the text itself.
    if (auto const length = reader.u8(); length && *length >= 1 && *length <= MAX_RECORD_NAME && *length <= reader.remaining()) {
        record.has_name = true;
        record.name_position = reader.position();
        record.name_length = *length;
    }
    return record;
}

// Returns true only when an owner was linked. NPC facts are stored on the way, whatever the
// result.
bool summon_spawn(combat::DataStorage& store, i18n::NpcTable const& npc_table, std::span<const std::uint8_t> message, std::size_t p)
{
    auto const spawn = decode_summon_spawn(message, p);
    if (!spawn)
        return false;
    // The old link goes first: the spawn describes the entity anew, and if no owner is found
    // below, the id must not stay tied to an earlier one.
    store.entities().unlink_summon(spawn->id);
    store.entities().add_spawned_small_id(spawn->id);
    if (spawn->npc)
        apply_npc(store, npc_table, spawn->id, *spawn->npc);
    // No kind byte means the message ended right after the id, so there are no owner hints to
    // follow.
    if (!spawn->kind)
        return false;
    // A monster is never anyone's summon.
    if (spawn->npc && npc_table.is_mob(static_cast<std::int32_t>(spawn->npc->code)))
        return false;
    return link_owner(store, *spawn);
}

void player_spawn(combat::DataStorage& store, std::span<const std::uint8_t> message, std::size_t p)
{
    auto const spawn = parse_player_spawn(message, p);
    if (!spawn)
        return;
    // The profile fields follow the name directly, so reading starts at the name's end.
    combat::ActorProfile profile = read_profile(message.subspan(spawn->end));
    profile.name = spawn->name;
    store.profiles().merge_actor_info(spawn->entity, profile);
    store.entities().add_spawned_small_id(spawn->entity);
    // The id names this player now; a summon it named before hands its figures on.
    store.entities().fold_summon_into_owner(spawn->entity);
    store.names().register_player(spawn->entity, spawn->name);
}

bool apply_player_name(combat::DataStorage& store, std::span<const std::uint8_t> message, combat::EntityId entity, std::size_t position,
    std::size_t length)
{
    // Both lookups run inside one read of the store. A name found by scanning must not replace a
    // known nickname, nor be given to an entity that is recorded as a summon.
    bool const named_or_summon = store.read([&](combat::StorageState const& state) {
        return state.entities.nicknames.contains(entity) || state.entities.owners.contains(entity);
    });
    // Testing position against the size before subtracting keeps the unsigned difference from
    // wrapping when the position lies past the end.
    if (named_or_summon || length < 1 || length > MAX_RECORD_NAME || position > message.size() || length > message.size() - position)
        return false;
    std::string_view const text = text_of_bytes(message.subspan(position, length));
    if (!is_valid_utf8(text))
        return false;
    auto const name = clean_name(text);
    if (!name)
        return false;
    store.names().record_roster_name(entity, *name);
    return true;
}

void apply_summon_owner(SummonOwner const& owner, std::span<const std::uint8_t> message, combat::DataStorage& store)
{
    if (store.entities().is_linked_summon(owner.summon))
        store.entities().link_summon(owner.owner, owner.summon);
    if (owner.has_name)
        (void)apply_player_name(store, message, owner.owner, owner.name_position, owner.name_length); // named or not, the record was found
}

bool apply_name_list(std::vector<NameListEntry> entries, combat::DataStorage& store)
{
    // One entry is kept per entity: the one whose name takes the most bytes, and the earlier one
    // when two are equally long.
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
        if (store.names().nickname_of(entity))
            continue;
        // A lone entry is weak evidence. If its entity isn't in the combat data and the name has
        // no CJK characters, the name is only set aside as pending and doesn't count towards the
        // result. Two or more entities in one list are recorded directly.
        if (kept.size() == 1 && !store.entities().is_in_combat_data(entity) && !i18n::contains_cjk(entry.name)) {
            store.names().set_pending_name(entity, entry.name);
        } else {
            store.names().record_roster_name(entity, entry.name);
            roster_named = true;
        }
    }
    return roster_named;
}

// Unlike apply_name_list, this neither skips entities that have a nickname nor merges duplicates:
// each entry is handed to the store in list order. Only an empty list gives false.
bool apply_player_list(std::vector<NameListEntry> entries, combat::DataStorage& store)
{
    for (NameListEntry const& entry : entries)
        store.names().record_roster_name(entry.entity, entry.name);
    return !entries.empty();
}

std::vector<KindRow> spawn_rows_before_kinds()
{
    std::vector<KindRow> rows;
    rows.push_back({ 6, Chain::Also, Claim::Claims, Place::Message, "summon ownership", summon_ownership_kind, decode_and_apply_summon_owner, {},
        { opcode_key(0x04, 0x8D) } });
    // Messages with 41 36 match both this row and the summon spawn row. This one leaves the
    // message and is listed first, so the stagger is read and the spawn is still handled.
    rows.push_back({ 7, Chain::Also, Claim::Leaves, Place::Message, "spawn stagger tail", stagger_tail, decode_and_apply_stagger_tail, {}, { opcode_key(0x41, 0x36) } });
    rows.push_back({ 7, Chain::Also, Claim::Leaves, Place::Message, "player spawn", player_spawn_kind, decode_and_apply_player_spawn, {},
        { opcode_key(0x44, 0x36), opcode_key(0x45, 0x36) } });
    rows.push_back({ 7, Chain::Also, Claim::Claims, Place::Message, "summon spawn", summon_spawn_kind, decode_and_apply_summon_spawn, {},
        { opcode_key(0x40, 0x36), opcode_key(0x41, 0x36) } });
    // From here on the rows have no opcode key. They scan for records at any position and use the
    // decoder slot whose function answers with a text instead of a Result.
    rows.push_back({ 8, Chain::Also, Claim::Claims, Place::Every, "player records", any_message, {}, {}, {}, decode_and_apply_player_records });
    rows.push_back({ 9, Chain::Else, Claim::Claims, Place::Every, "name list", any_message, {}, {}, {}, decode_and_apply_name_list });
    rows.push_back({ 9, Chain::Else, Claim::Claims, Place::Every, "player list", any_message, {}, {}, {}, decode_and_apply_player_list });
    return rows;
}

std::vector<KindRow> spawn_rows_outside_messages()
{
    std::vector<KindRow> rows;
    // The first two rows read one record at message.offset; the two after them are given the
    // message to scan.
    rows.push_back({ 0, Chain::Also, Claim::Leaves, Place::Outside, "actor record", any_message, outside_player_spawn, {} });
    rows.push_back({ 0, Chain::Also, Claim::Leaves, Place::Outside, "spawn record", any_message, outside_summon_spawn, {} });
    rows.push_back({ 0, Chain::Also, Claim::Leaves, Place::Outside, "self and player records", any_message, {}, {}, {}, decode_and_apply_character_records });
    rows.push_back({ 0, Chain::Also, Claim::Leaves, Place::Outside, "party roster", any_message, {}, {}, {}, decode_and_apply_party_rosters });
    return rows;
}

void summon_spawn_owner(combat::DataStorage& store, combat::EntityId owner, std::string_view name)
{
    // The name is only a hint taken from the summon's spawn, so it never replaces a nickname the
    // owner already has and is never given to a mob.
    if (name.empty() || store.names().nickname_of(owner) || store.entities().mob_code_of(owner))
        return;
    KY_INFO("Summon spawn: owner {} is '{}'", owner, name);
    store.names().record_roster_name(owner, name);
}

}

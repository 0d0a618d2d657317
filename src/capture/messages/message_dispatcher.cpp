/*
 * Feeds the messages and loose records of one stream direction into the kind table and the store.
 * A whole message passes the hint search, the length gate, the hook and the buff tracker before
 * the table's rows run. Records found outside whole messages either go to one row looked up at
 * construction or straight to the store through the apply functions. The decoder state is shared
 * by all table runs, so calls must arrive in stream order, with bundle_started and bundle_finished
 * around a bundle's messages.
 */
#include "capture/messages/message_dispatcher.h"

#include "base/byte_reader.h"
#include "base/clock.h"
#include "base/varint.h"
#include "capture/messages/message_hook.h"
#include "capture/messages/outside_records.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/core/data_storage.h"

#include <algorithm>
#include <vector>

namespace ky::capture {

namespace {

// The rows that search every message the stream side hands over read its
// bytes only, so the message goes to them without its prefix read.
void run_scan_row(KindTable& kinds, std::optional<std::size_t> row, std::span<const std::uint8_t> bytes, Context& context,
    combat::DataStorage& store)
{
    if (!row)
        return;
    Message message;
    message.bytes = bytes;
    (void)kinds.run_row(*row, message, context, store); // the row counts what it found
}

}

// Members are initialised in the order the class declares them. m_known and the row lookups read
// the members, not the parameters, because those have been moved from by then. The store and the
// skill names are dereferenced here, so neither may be null.
MessageDispatcher::MessageDispatcher(std::shared_ptr<combat::DataStorage> store, std::shared_ptr<const i18n::SkillNames> skill_names,
    std::shared_ptr<KindTable> kinds, ky::HashSet<std::uint32_t> dot_ids, std::shared_ptr<const i18n::NpcTable> npc_table)
    : m_store(std::move(store))
    , m_skill_names(std::move(skill_names))
    , m_kinds(kinds ? std::move(kinds) : std::make_shared<KindTable>(KindTable::standard()))
    , m_known(*m_store, *m_skill_names)
    , m_actor_row(m_kinds->index_of("actor record"))
    , m_spawn_row(m_kinds->index_of("spawn record"))
    , m_self_records_row(m_kinds->index_of("self and player records"))
    , m_roster_row(m_kinds->index_of("party roster"))
{
    m_state.dot_ids = std::move(dot_ids);
    m_state.npc_table = std::move(npc_table);
}

void MessageDispatcher::message(std::span<const std::uint8_t> bytes, MessagePlace place, std::int64_t time_ms)
{
    // The hint is taken before the rows run, so it is in the state for this message too. A message
    // without a hint leaves the earlier one standing.
    if (place == MessagePlace::Bundle) {
        if (auto hint = find_skill_hint(bytes, m_known))
            m_state.pending_skill = hint;
    }

    // Nothing sees a message of fewer than 3 bytes.
    if (bytes.size() < 3)
        return;

    // The plugins' hook sees the raw message; it is called with no lock held.
    if (auto const* hook = m_hook.current())
        (*hook)(bytes);

    // The buff tracker's clock sees every message; the buff records themselves
    // come from the table's buff rows, and the entry ledger's from its column.
    Message const framed = make_message(bytes);
    m_store->buffs().pass(framed.prefix.has_value());

    Context context { time_ms, m_state, m_known };
    m_kinds->run(framed, context, *m_store);
}

// Clearing at both ends keeps a hint inside its bundle, even if one of the two calls does not
// come.
void MessageDispatcher::bundle_started() { m_state.pending_skill.reset(); }

void MessageDispatcher::bundle_finished() { m_state.pending_skill.reset(); }

void MessageDispatcher::run_outside_row(std::optional<std::size_t> row, std::span<const std::uint8_t> bytes, std::size_t offset, std::int64_t time_ms)
{
    if (!row)
        return;
    Context context { time_ms, m_state, m_known };
    // Unlike run_scan_row, this goes through make_message and passes the offset, since the row has
    // to know where in the bytes its record starts.
    Message message = make_message(bytes);
    message.offset = offset;
    (void)m_kinds->run_row(*row, message, context, *m_store); // the row counts what it found
}

void MessageDispatcher::actor_record(std::span<const std::uint8_t> bytes, std::size_t offset, std::int64_t time_ms)
{
    run_outside_row(m_actor_row, bytes, offset, time_ms);
}

void MessageDispatcher::spawn_mention(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint32_t key,
    std::optional<std::uint32_t> npc_code, std::int64_t time_ms)
{
    // The store is asked first, so the spawn row does not run for a mention that brings nothing
    // new.
    if (is_new_spawn(*m_store, key, npc_code))
        run_outside_row(m_spawn_row, bytes, offset, time_ms);
}

void MessageDispatcher::spawn_list_entry(std::span<const std::uint8_t> bytes, SpawnListEntry const& entry, std::int64_t time_ms)
{
    apply_spawn_list_entry(*m_store, m_skill_names.get(), bytes, entry, time_ms);
}

void MessageDispatcher::hp_record(std::uint32_t entity, std::uint32_t hp) { apply_hp_record(*m_store, entity, hp); }

void MessageDispatcher::character_list(std::span<const std::uint8_t> bytes, std::size_t fresh_from)
{
    apply_character_list(*m_store, bytes, fresh_from);
}

void MessageDispatcher::self_and_player_records(std::span<const std::uint8_t> bytes, std::int64_t time_ms)
{
    Context context { time_ms, m_state, m_known };
    run_scan_row(*m_kinds, m_self_records_row, bytes, context, *m_store);
}

void MessageDispatcher::party_roster(std::span<const std::uint8_t> bytes, std::int64_t time_ms)
{
    Context context { time_ms, m_state, m_known };
    run_scan_row(*m_kinds, m_roster_row, bytes, context, *m_store);
}

// Works on positions in the frame after its prefix. For 08 3B 38 00 00 38 64, one more byte and a
// code, the marker is at k = 0, q is 5, the actor 100 takes w = 1 byte at 6, and the code starts
// at s = 8.
std::optional<PendingSkill> find_skill_hint(std::span<const std::uint8_t> frame, KnownEntities const& known)
{
    auto const prefix = varint::message_prefix_length(frame);
    if (!prefix)
        return std::nullopt;
    auto const p = frame.subspan(*prefix);
    std::size_t const m = p.size();
    if (m < 5)
        return std::nullopt;

    // The marker 08 3B|3D 38 00 00, then the first 38 after it.
    std::optional<std::size_t> k;
    // Only the first marker counts: if what follows it does not fit, no later one is tried.
    for (std::size_t i = 0; i + 5 <= m; ++i) {
        if (p[i] == 0x08 && (p[i + 1] == 0x3B || p[i + 1] == 0x3D) && p[i + 2] == 0x38 && p[i + 3] == 0x00 && p[i + 4] == 0x00) {
            k = i;
            break;
        }
    }
    if (!k || *k + 5 == m)
        return std::nullopt;
    // The search starts behind the marker, as the marker holds a 38 of its own.
    auto const q_at = std::find(p.begin() + static_cast<std::ptrdiff_t>(*k + 5), p.end(), std::uint8_t { 0x38 });
    if (q_at == p.end())
        return std::nullopt;
    std::size_t const q = static_cast<std::size_t>(q_at - p.begin());
    if (q + 2 >= m)
        return std::nullopt;

    auto const actor = varint::message_field_at(p, q + 1);
    if (!actor)
        return std::nullopt;
    std::size_t const w = actor->length;
    // The signed cast turns values of 2^31 and more negative, so they fail the lower bound as
    // well. The last test guarantees the three bytes that the 24-bit read below takes without a
    // check.
    if (static_cast<std::int32_t>(actor->value) < 100 || q + 1 + w >= m || q + 5 + w > m)
        return std::nullopt;

    std::size_t const s = q + 2 + w;
    std::vector<std::uint32_t> candidates;
    ByteReader skill_reader(p.subspan(s));
    // A u32 needs one byte more than the 24-bit form. With q = 5 and w = 1 it takes a frame of 12
    // bytes, while 11 are enough for the short form.
    if (q + 6 + w <= m) {
        if (auto value = skill_reader.u32_le())
            candidates.push_back(*value);
    }
    candidates.push_back(p[s] | (p[s + 1] << 8) | (p[s + 2] << 16));

    // The full u32 stands first and wins if both forms are known codes.
    for (std::uint32_t skill : candidates) {
        if (!known.is_known_skill(skill))
            continue;
        // Codes 1704xxx7 are moved up by 9,993 after the known-skill test, which sees the code as
        // sent: 17,041,237 becomes 17,049,993 + 1,237 = 17,051,230, and that goes to
        // canonical_code.
        if (skill / 10'000 == 1'704 && skill % 10 == 7)
            skill = 17'049'993 + skill % 10'000;
        return PendingSkill { actor->value, known.canonical_code(skill) };
    }
    return std::nullopt;
}

}

// The single entry of every framed game message: the length gate, the message
// hook, the buff tracker, the entry ledger, the combat decoders, the spawn and
// name stages, the kind table and the damage-over-time fallback, in that order.

#include "base/clock.h"
#include "capture/messages/hit_bytes.h"
#include "capture/messages/kind_table.h"
#include "capture/messages/message_hook.h"
#include "capture/stream/stream_processor.h"
#include "combat/store/names.h"

#include <map>

namespace ky::capture {

// A null spawn_decoders is replaced by a new instance, so the later stages can call it without a
// null test; storage gets no such fallback and must not be null.
StreamProcessor::StreamProcessor(std::shared_ptr<combat::DataStorage> storage, std::shared_ptr<const i18n::SkillNames> skill_names,
    std::shared_ptr<SpawnDecoders> spawn_decoders)
    : m_storage(std::move(storage))
    , m_skill_names(std::move(skill_names))
    , m_spawn_decoders(spawn_decoders ? std::move(spawn_decoders) : std::make_shared<SpawnDecoders>())
{
}

// A fixed clock, once set, replaces the system time.
std::int64_t StreamProcessor::record_time() const
{
    return m_fixed_clock ? *m_fixed_clock : static_cast<std::int64_t>(ky::unix_time_ms());
}

void StreamProcessor::dispatch_message(std::span<const std::uint8_t> bytes)
{
    // 1. Length gate: nothing sees a message of fewer than 3 bytes.
    if (bytes.size() < 3)
        return;
    Message const message = make_message(bytes);

    // 2. The plugins' hook sees the raw message; the slot's lock is released first.
    if (auto hook = message_hook())
        (*hook)(bytes);

    // 3. - 4.
    m_storage->record_buffs(bytes);
    auto const now = static_cast<std::int64_t>(ky::unix_time_ms());
    m_storage->with_ledger([&](combat::EntryLedger& ledger) { ledger.observe(now, bytes); });

    // 5.
    bool const combat_applied = dispatch_combat(bytes, true, false);

    // 6. Summon ownership.
    bool summon_owner_found = false;
    if (message.has_opcode(0x04, 0x8D)) {
        if (auto owner = m_spawn_decoders->parse_summon_owner(bytes)) {
            summon_owner_found = true;
            if (m_storage->is_linked_summon(owner->summon))
                m_storage->link_summon(owner->owner, owner->summon);
            // The result is dropped on purpose: summon_owner_found is already set, and that alone
            // keeps the message from the damage-over-time fallback.
            if (owner->has_name)
                (void)m_spawn_decoders->apply_player_name(*this, bytes, owner->owner, owner->name_position, owner->name_length);
        }
    }

    // 7. The spawn family.
    bool names_found = false;
    std::size_t const body = message.body_start();
    if (message.has_opcode(0x44, 0x36) || message.has_opcode(0x45, 0x36)) {
        m_spawn_decoders->player_spawn(*this, bytes, body);
    } else if (message.has_opcode(0x40, 0x36) || message.has_opcode(0x41, 0x36)) {
        // The size test comes first because the offsets count back from the end and would wrap
        // around on a shorter message.
        if (message.has_opcode(0x41, 0x36) && bytes.size() >= 15) {
            std::size_t const len = bytes.size();
            // The 15-byte tail is 03 01, a u32 maximum, a u32 value, four bytes not read here and
            // a closing 00. In a 40-byte message the maximum is at 27, the value at 31 and the 00
            // at 39.
            if (bytes[len - 15] == 3 && bytes[len - 14] == 1 && bytes[len - 1] == 0) {
                auto max = read_u32_at(bytes, len - 13);
                auto value = read_u32_at(bytes, len - 9);
                // The entity comes from the front of the body, not from the tail. A maximum of 0
                // cannot pass, since the value must be at least 1 and no more than the maximum.
                auto entity = read_varint_at(bytes, body);
                if (max && value && entity && *max < 100'001 && *value >= 1 && *value <= *max)
                    m_storage->stagger_update(entity->value, *max, *value);
            }
        }
        // Runs for both kinds whether or not the stagger tail matched; the two readings do not
        // exclude each other.
        if (m_spawn_decoders->summon_spawn(*this, bytes, body))
            names_found = true;
    }

    // 8. - 9.
    if (run_name_stages(bytes))
        names_found = true;

    // 10. - 45.
    bool hp_update_applied = false;
    int row_stage = -1;
    bool row_found = false;
    for (KindEntry const& kind : kind_table()) {
        // row_found belongs to one stage and is cleared when the stage number changes, so the rows
        // of a stage must stand next to each other in the table.
        if (kind.stage != row_stage) {
            row_stage = kind.stage;
            row_found = false;
        }
        // An Else row is skipped once a row of its stage has applied; other rows still run. If A
        // applies, an Else row B is passed over, but a plain row C after it is tried. A row that
        // matches but does not apply blocks nothing.
        if (kind.chain == Chain::Else && row_found)
            continue;
        if (!kind.matches(message))
            continue;
        bool const applied = kind.decode(*this, message);
        row_found = row_found || applied;
        // Of all the table's rows, only those of this stage can hold back the fallback below.
        if (kind.stage == HP_UPDATE_STAGE && applied)
            hp_update_applied = true;
    }

    // 46. Damage over time, only for messages no earlier stage claimed.
    if (!combat_applied && !names_found && !hp_update_applied && !summon_owner_found && message.has_opcode(0x05, 0x38))
        (void)dispatch_dot(bytes);
}

// Gives true when a name was recorded, which ends the search here and holds back the
// damage-over-time fallback; the kind table still runs either way.
bool StreamProcessor::run_name_stages(std::span<const std::uint8_t> bytes)
{
    // 8. Player records anywhere in the message; the first that applies wins.
    for (PlayerRecordCandidate const& candidate : m_spawn_decoders->scan_player_records(bytes)) {
        if (m_spawn_decoders->apply_player_name(*this, bytes, candidate.entity, candidate.name_position, candidate.name_length))
            return true;
    }

    // 9. Name lists: one name per entity, the longest byte range winning.
    std::map<combat::EntityId, NameListEntry> kept;
    for (NameListEntry& entry : m_spawn_decoders->scan_name_list(bytes)) {
        // Only a strictly longer range replaces the kept entry: 9 bytes beat 6, but of two equal
        // ranges the first stays.
        auto found = kept.find(entry.entity);
        if (found == kept.end())
            kept.emplace(entry.entity, std::move(entry));
        else if (entry.end - entry.start > found->second.end - found->second.start)
            found->second = std::move(entry);
    }
    bool roster_named = false;
    for (auto& [entity, entry] : kept) {
        // An entity that already has a nickname keeps it, and skipping it does not count as a name
        // found.
        if (m_storage->nickname_of(entity))
            continue;
        // A lone name without CJK characters, for an entity the combat data does not hold, is weak
        // evidence. It is stored as pending and leaves roster_named false, so the player-list scan
        // below still gets its turn.
        if (kept.size() == 1 && !m_storage->is_in_combat_data(entity) && !combat::contains_cjk(entry.name)) {
            m_storage->set_pending_name(entity, std::move(entry.name));
        } else {
            m_storage->record_roster_name(entity, std::move(entry.name));
            roster_named = true;
        }
    }
    if (roster_named)
        return true;

    auto players = m_spawn_decoders->scan_player_list(bytes);
    for (auto& [name, entity] : players)
        m_storage->record_roster_name(entity, std::move(name));
    return !players.empty();
}

}

// The second search of a processed buffer: records that carry facts the game does
// not reliably send as well-formed messages, wherever they lie.

#include "base/byte_reader.h"
#include "base/text.h"
#include "base/varint.h"
#include "capture/stream/character_names.h"
#include "capture/stream/player_ids.h"
#include "capture/stream/stream_processor.h"
#include "combat/store/names.h"
#include "logging/log.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace ky::capture {

using varint::message_field_at;

namespace {

constexpr std::int64_t HP_LIMIT = 100'000'000;

bool is_entity_id(std::uint32_t id)
{
    return id >= 100 && id <= 9'999'999;
}

// The part of `span` (which starts at `span_start` of the buffer) not searched before.
std::size_t fresh_in_span(std::size_t fresh_from, std::size_t span_start) { return fresh_from > span_start ? fresh_from - span_start : 0; }

// The local name as the character list spells it; empty when there is none.
std::string trimmed_local_name(combat::DataStorage const& store)
{
    auto const name = store.local_name();
    if (!name || !is_valid_utf8(*name))
        return {};
    return std::string(combat::trimmed_name(*name));
}

// The text a kill record may carry after the killer's name (its legion): a
// length byte, then 1 to 24 characters of UTF-8, none of them a control character.
std::optional<std::string> text_after_name(std::span<const std::uint8_t> span, std::size_t name_end)
{
    constexpr std::size_t MAX_CHARACTERS = 24;
    if (name_end >= span.size())
        return std::nullopt;
    std::size_t const length = span[name_end];
    if (length > span.size() - name_end - 1)
        return std::nullopt;
    std::string text(span.begin() + static_cast<std::ptrdiff_t>(name_end + 1), span.begin() + static_cast<std::ptrdiff_t>(name_end + 1 + length));
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++characters) {
        auto const character = decode_utf8_at(text, i);
        if (!character || character->code < 0x20 || (character->code >= 0x7F && character->code <= 0x9F))
            return std::nullopt;
        i += character->length;
    }
    if (characters < 1 || characters > MAX_CHARACTERS)
        return std::nullopt;
    return text;
}

}

void StreamProcessor::second_pass(std::span<const std::uint8_t> buffer, std::span<const framing::ByteRange> spans, std::int64_t time_ms,
    std::size_t fresh_from)
{
    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            apply_spawn_lists(buffer.subspan(span.start, span.end - span.start), fresh_in_span(fresh_from, span.start), time_ms);
    }

    apply_hp_records(buffer, fresh_from);

    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            apply_mentions(buffer.subspan(span.start, span.end - span.start), fresh_in_span(fresh_from, span.start), time_ms);
    }

    // The character list binds the local player by its name, which the store must know.
    if (std::string const local_name = trimmed_local_name(*m_storage); !local_name.empty()) {
        for (framing::ByteRange const& span : spans) {
            if (span.end > fresh_from)
                apply_character_list(buffer.subspan(span.start, span.end - span.start), fresh_in_span(fresh_from, span.start), local_name);
        }
    }

    // Self and party records. A span searched whole before holds nothing new.
    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            m_sink->self_and_player_records(buffer.subspan(span.start, span.end - span.start), time_ms);
    }
    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            m_sink->party_roster(buffer.subspan(span.start, span.end - span.start), time_ms);
    }
}

void StreamProcessor::summon_spawn_owner(combat::DataStorage& store, combat::EntityId owner, std::string_view name)
{
    if (name.empty() || store.nickname_of(owner) || store.mob_code_of(owner))
        return;
    KY_INFO("Summon spawn: owner {} is '{}'", owner, name);
    store.record_roster_name(owner, name);
}

// The records after 04 8D that name an entity, a second entity and a server: a
// kill of the local player, or a name with its server (and perhaps a summon's
// owner, a player's death, or the local player seen looting).
void StreamProcessor::apply_spawn_lists(std::span<const std::uint8_t> span, std::size_t fresh_from, std::int64_t time_ms)
{
    for (SpawnListEntry const& entry : capture::parse_spawn_list(span)) {
        if (entry.end <= fresh_from)
            continue;
        auto const local = m_storage->local_entity();
        if (local && *local == entry.entity && *local != entry.second_id) {
            apply_own_death(span, entry, time_ms);
            continue;
        }
        // The kill record of another victim; the credit it may give is the store's business.
        (void)m_storage->record_death(entry.entity, entry.second_id, entry.server, time_ms);
        bool const confirmed_summon = m_storage->is_linked_summon(entry.entity);
        if (confirmed_summon)
            m_storage->link_summon(entry.second_id, entry.entity);
        m_storage->record_roster_name(entry.second_id, entry.name);
        m_storage->remember_server_unconfirmed(entry.name, entry.server);
        bool const target = m_storage->read([&](combat::StorageState const& state) { return state.targets.records.contains(entry.entity); });
        if (!confirmed_summon && target && m_storage->identify_from_loot(entry.entity, static_cast<std::int32_t>(entry.second_id), entry.name))
            KY_INFO("loot record: local player '{}' -> entity {}", entry.name, entry.second_id);
    }
}

// The local player was killed by the named character: its recap, with the
// killer's legion when the record carries one, and its entry in the kill log.
void StreamProcessor::apply_own_death(std::span<const std::uint8_t> span, SpawnListEntry const& entry, std::int64_t time_ms)
{
    m_storage->record_roster_name(entry.second_id, entry.name);
    m_storage->remember_server_unconfirmed(entry.name, entry.server);
    combat::KillerInfo const killer { entry.name, text_after_name(span, entry.end), entry.second_id, entry.server };
    auto recap = m_storage->build_death_recap(killer, time_ms);
    if (!recap)
        return;
    name_recap_skills(*recap);
    KY_INFO("death recap: killed by {} after {} hits", entry.name, recap->hits);
    m_storage->record_own_death(std::move(*recap));
}

void StreamProcessor::name_recap_skills(combat::DeathRecap& recap) const
{
    for (combat::DeathRecapSkill& skill : recap.skills) {
        skill.name.reset();
        if (!m_skill_names || skill.id > 0x7fff'ffffu)
            continue;
        auto const code = m_skill_names->canonical_code(static_cast<std::int32_t>(skill.id));
        if (std::string name = m_skill_names->get(code); !name.empty())
            skill.name = std::move(name);
    }
}

// Spawns (40 36, 41 36) that the store does not know yet go to the summon decoder;
// deaths (44 36, 45 36) to the actor-record decoder. A mention whose entity id ended
// within bytes searched before was handled then.
void StreamProcessor::apply_mentions(std::span<const std::uint8_t> span, std::size_t fresh_from, std::int64_t time_ms)
{
    for (capture::EntityMention const& mention : capture::player_ids(span)) {
        std::size_t const p = mention.offset + 2;
        auto const id = message_field_at(span, p);
        std::size_t const w = id ? id->length : 0;
        if (p + w <= fresh_from)
            continue;
        if (mention.kind == 0x44 || mention.kind == 0x45) {
            m_sink->actor_record(span, p, time_ms);
            continue;
        }
        // The NPC code: the 24 bits before the first 00 (00|40) 02 within 60 bytes.
        std::size_t const s = p + w;
        std::optional<std::uint32_t> npc_code;
        std::size_t const limit = std::min(span.size() >= 2 ? span.size() - 2 : 0, s + 60);
        for (std::size_t i = s; i < limit; ++i) {
            if (span[i] == 0x00 && (span[i + 1] == 0x00 || span[i + 1] == 0x40) && span[i + 2] == 0x02) {
                if (i >= s + 3)
                    npc_code = span[i - 3] | (span[i - 2] << 8) | (span[i - 1] << 16);
                break;
            }
        }
        combat::EntityId const key = mention.entity < 1'000'001 ? mention.entity : (mention.entity & 0x3FFF) | 0x4000;
        auto const known = m_storage->mob_code_of(key);
        if (known && (!npc_code || *npc_code == *known))
            continue;
        m_sink->spawn_record(span, p, time_ms);
    }
}

// 8D, the entity (LEB128), 02 01 00, the HP (u32 little-endian), 00 00 00 00.
void StreamProcessor::apply_hp_records(std::span<const std::uint8_t> buffer, std::size_t fresh_from)
{
    std::size_t const length = buffer.size();
    if (length <= 3)
        return;
    std::size_t i = 0;
    while (i + 1 < length) {
        if (buffer[i] != 0x8D) {
            ++i;
            continue;
        }
        auto const entity = message_field_at(buffer, i + 1);
        if (!entity || !is_entity_id(entity->value)) {
            ++i;
            continue;
        }
        std::size_t const j = i + 1 + entity->length;
        if (j + 11 > length || buffer[j] != 0x02 || buffer[j + 1] != 0x01 || buffer[j + 2] != 0x00 || u32_le_at(buffer, j + 7) != 0u) {
            ++i;
            continue;
        }
        std::uint32_t const hp = *u32_le_at(buffer, j + 3);
        if (j + 11 > fresh_from) {
            std::int64_t limit = HP_LIMIT;
            if (auto spawn_max = m_storage->spawn_max_hp_of(entity->value); spawn_max && *spawn_max > HP_LIMIT)
                limit = *spawn_max;
            if (hp <= limit) {
                m_storage->set_entity_hp(entity->value, hp);
                m_storage->track_other_death(entity->value, static_cast<std::int32_t>(std::min<std::int64_t>(hp, std::numeric_limits<std::int32_t>::max())));
            }
        }
        i = j + 11;
    }
}

// A list of the account's characters: each an id (u32) and a name field. The one
// named as the local player is its entity.
void StreamProcessor::apply_character_list(std::span<const std::uint8_t> span, std::size_t fresh_from, std::string const& local_name)
{
    for (std::size_t i = 0; i + 5 < span.size(); ++i) {
        auto const id = u32_le_at(span, i);
        std::size_t const length = span[i + 4];
        if (!is_entity_id(*id) || length < 1 || length > 48 || i + 5 + length > span.size())
            continue;
        auto const name = valid_player_name(span.subspan(i + 5, length));
        if (!name || *name != local_name)
            continue;
        if (i + 5 + length > fresh_from) {
            m_storage->register_player(*id, *name);
            KY_INFO("char-list: bound local player '{}' -> entity {}", *name, *id);
        }
        return;
    }
}

}

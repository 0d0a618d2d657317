#include "capture/messages/outside_records.h"

#include "base/byte_reader.h"
#include "base/text.h"
#include "base/varint.h"
#include "capture/messages/party_roster.h"
#include "capture/stream/character_names.h"
#include "capture/stream/record_bounds.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/names/names.h"
#include "combat/store/names/names_write.h"
#include "combat/store/servers/servers_write.h"
#include "i18n/skill_names.h"
#include "logging/log.h"

#include <algorithm>
#include <limits>
#include <string>

namespace ky::capture {

namespace {

constexpr std::int64_t HP_LIMIT = 100'000'000;

// The local name as the character list spells it; empty when there is none.
std::string trimmed_local_name(combat::DataStorage const& store)
{
    auto const name = store.identity().local_name();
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

void name_recap_skills(i18n::SkillNames const* skill_names, combat::DeathRecap& recap)
{
    for (combat::DeathRecapSkill& skill : recap.skills) {
        skill.name.reset();
        if (!skill_names || skill.id > 0x7fff'ffffu)
            continue;
        auto const code = skill_names->canonical_code(static_cast<std::int32_t>(skill.id));
        if (std::string name = skill_names->get(code); !name.empty())
            skill.name = std::move(name);
    }
}

// The local player was killed by the named character: its recap and its entry in the kill log.
void apply_own_death(combat::DataStorage& store, i18n::SkillNames const* skill_names, std::span<const std::uint8_t> span,
    SpawnListEntry const& entry, std::int64_t time_ms)
{
    store.names().record_roster_name(entry.second_id, entry.name);
    store.servers().remember_server_unconfirmed(entry.name, entry.server);
    combat::KillerInfo const killer { entry.name, text_after_name(span, entry.end), entry.second_id, entry.server };
    auto recap = store.kda().build_death_recap(killer, time_ms);
    if (!recap)
        return;
    name_recap_skills(skill_names, *recap);
    KY_INFO("death recap: killed by {} after {} hits", entry.name, recap->hits);
    store.kda().record_own_death(std::move(*recap));
}

}

void apply_spawn_list_entry(combat::DataStorage& store, i18n::SkillNames const* skill_names, std::span<const std::uint8_t> span,
    SpawnListEntry const& entry, std::int64_t time_ms)
{
    auto const local = store.identity().local_entity();
    if (local && *local == entry.entity && *local != entry.second_id) {
        apply_own_death(store, skill_names, span, entry, time_ms);
        return;
    }
    // The kill record of another victim; the credit it may give is the store's business.
    (void)store.kda().record_death(entry.entity, entry.second_id, entry.server, time_ms);
    bool const confirmed_summon = store.entities().is_linked_summon(entry.entity);
    if (confirmed_summon)
        store.entities().link_summon(entry.second_id, entry.entity);
    store.names().record_roster_name(entry.second_id, entry.name);
    store.servers().remember_server_unconfirmed(entry.name, entry.server);
    bool const target = store.read([&](combat::StorageState const& state) { return state.targets.records.contains(entry.entity); });
    if (!confirmed_summon && target && store.identity().identify_from_loot(entry.entity, static_cast<std::int32_t>(entry.second_id), entry.name))
        KY_INFO("loot record: local player '{}' -> entity {}", entry.name, entry.second_id);
}

void apply_hp_record(combat::DataStorage& store, std::uint32_t entity, std::uint32_t hp)
{
    std::int64_t limit = HP_LIMIT;
    if (auto spawn_max = store.hp().spawn_max_hp_of(entity); spawn_max && *spawn_max > HP_LIMIT)
        limit = *spawn_max;
    if (hp > limit)
        return;
    store.hp().set_entity_hp(entity, hp);
    store.kda().track_other_death(entity, static_cast<std::int32_t>(std::min<std::int64_t>(hp, std::numeric_limits<std::int32_t>::max())));
}

bool is_new_spawn(combat::DataStorage const& store, combat::EntityId key, std::optional<std::uint32_t> npc_code)
{
    auto const known = store.entities().mob_code_of(key);
    return !known || (npc_code && *npc_code != *known);
}

namespace {

// A recent-entry list (55 8D) names players, the local one among them, each
// after the four bytes of its entry's code: read as a character list entry, it
// would bind the local player to that code.
bool is_recent_entry_list(std::span<const std::uint8_t> span)
{
    auto const prefix = varint::message_prefix_length(span);
    return prefix && span.size() >= *prefix + 2 && span[*prefix] == 0x55 && span[*prefix + 1] == 0x8D;
}

}

void apply_character_list(combat::DataStorage& store, std::span<const std::uint8_t> span, std::size_t fresh_from)
{
    if (is_recent_entry_list(span))
        return;
    // The list binds the local player by its name, which the store must know.
    std::string const local_name = trimmed_local_name(store);
    if (local_name.empty())
        return;
    // Read only once a candidate is found: most spans hold none.
    std::optional<std::vector<PartyRoster>> rosters;
    auto in_roster = [&](std::size_t start, std::size_t end) {
        if (!rosters)
            rosters = parse_party_roster(span);
        return std::any_of(rosters->begin(), rosters->end(), [&](PartyRoster const& r) { return start < r.end && r.start < end; });
    };
    for (std::size_t i = 0; i + 5 < span.size(); ++i) {
        auto const id = u32_le_at(span, i);
        std::size_t const length = span[i + 4];
        if (!is_entity_id(*id) || length < 1 || length > 48 || i + 5 + length > span.size())
            continue;
        auto const name = valid_player_name(span.subspan(i + 5, length));
        if (!name || *name != local_name || in_roster(i, i + 5 + length))
            continue;
        if (i + 5 + length > fresh_from) {
            store.names().register_player(*id, *name);
            KY_INFO("char-list: bound local player '{}' -> entity {}", *name, *id);
        }
        return;
    }
}

}

// The local character's data for the sheets, saved fights and the
// flight-power pin: the genus slot, the skills block and the flight-power
// entries, each behind its own mutex, taken only after the read lock that
// gave the local player is released.

#include "combat/store/character/character_write.h"
#include "combat/store/core/store_core.h"

#include "base/clock.h"
#include "combat/store/names/names.h"
#include "logging/log.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace ky::combat {

namespace {

using character_sheets::Genus;

// The lambda returns a copy, so the name stays usable once the read lock is gone.
std::optional<std::string> local_name_of(StoreCore const& core)
{
    return core.read([](StorageState const& state) { return state.identity.local_name; });
}

std::optional<EntityId> local_player_of(StoreCore const& core)
{
    return core.read([](StorageState const& state) { return state.identity.local_player(); });
}

// Data of this owner may stay beside data of the local player.
bool kept_for(std::optional<std::string> const& owner, std::optional<std::string> const& local)
{
    // Data without an owner passes for whoever is local. Owned data needs exactly the same name,
    // so it fails while the local name is unknown.
    return !owner || owner == local;
}

}

std::optional<std::pair<std::string, Genus>> CharacterRead::genus_for_sheet() const
{
    std::optional<std::string> const local = local_name_of(m_core);
    return m_core.with_character([&](CharacterData const& data) -> std::optional<std::pair<std::string, Genus>> {
        if (!data.genus)
            return std::nullopt;
        // The borrowed name is only returned, not stored: the slot stays without an owner and its
        // change count does not move.
        std::optional<std::string> const owner = data.owner ? data.owner : local;
        if (!owner)
            return std::nullopt;
        return std::pair { *owner, *data.genus };
    });
}

std::uint64_t CharacterRead::genus_changes() const
{
    return m_core.with_character([](CharacterData const& data) { return data.changes; });
}

std::optional<Genus> CharacterRead::local_genus() const
{
    std::optional<std::string> const local = local_name_of(m_core);
    if (!local)
        return std::nullopt;
    // A genus without an owner comes back under the local name, so it passes the comparison below
    // as long as the name has not changed between the two reads.
    auto held = genus_for_sheet();
    if (!held || trimmed_name(held->first) != trimmed_name(*local))
        return std::nullopt;
    return std::move(held->second);
}

std::optional<SkillLevels> CharacterRead::skills_since(std::uint64_t seen) const
{
    return m_core.with_skills([&](SkillLevels const& skills) -> std::optional<SkillLevels> {
        // A count of 0 means nothing was recorded, whatever the caller has seen. A reader that
        // starts with `seen` at 0 therefore gets its first block once a write has raised the count
        // to 1.
        if (skills.changes == 0 || skills.changes == seen)
            return std::nullopt;
        return skills;
    });
}

std::optional<FlightPowerView> CharacterRead::flight_power() const
{
    std::optional<EntityId> const local = local_player_of(m_core);
    if (!local)
        return std::nullopt;
    return m_core.with_flight_power([&](FlightPower const& power) { return power.view_of(*local); });
}

std::vector<std::uint32_t> CharacterRead::own_active_buffs() const
{
    std::optional<EntityId> const local = local_player_of(m_core);
    if (!local)
        return {};
    std::int64_t const now = event_time_ms();
    // A window of zero width picks what overlaps this one moment. It hands back copies, so the
    // filtering below runs after the buffs mutex is released.
    std::vector<BuffEntry> const entries = m_core.with_buffs([&](BuffTracker const& tracker) { return tracker.window(now, now); });
    std::vector<std::uint32_t> buffs;
    for (BuffEntry const& entry : entries) {
        // The window covers finished pieces as well as live entries, and the buffs of every
        // entity, hence all three tests.
        if (entry.entity == *local && !entry.ended_at && !entry.passive)
            buffs.push_back(entry.abnormal);
    }
    std::sort(buffs.begin(), buffs.end());
    // One buff can be held in several instances. unique only drops neighbours, so the sort has to
    // come first.
    buffs.erase(std::unique(buffs.begin(), buffs.end()), buffs.end());
    return buffs;
}

void CharacterWrite::record_genus(Genus genus)
{
    std::optional<std::string> owner = local_name_of(m_core);
    m_core.with_character([&](CharacterData& data) {
        // The owner has to match as well as the value. A genus recorded while the name was unknown
        // and sent again once it is known is written a second time, which stores the name and
        // raises the count.
        if (data.genus && data.owner == owner && *data.genus == genus)
            return;
        // Reads the genus, so it has to stay ahead of the move below.
        KY_INFO("Genus: {} insights, preset {}", genus.insights.size(), genus.preset);
        data.owner = std::move(owner);
        data.genus = std::move(genus);
        data.changes += 1;
    });
}

void CharacterWrite::seed_genus(std::string name, Genus genus)
{
    m_core.with_character([&](CharacterData& data) {
        // A missing owner never equals a name, so a genus held without an owner is replaced by the
        // seeded one.
        if (data.genus && data.owner == name)
            return;
        data.owner = std::move(name);
        data.genus = std::move(genus);
        data.changes += 1;
    });
}

void CharacterWrite::record_skill_levels(std::vector<character_sheets::SkillLevel> levels)
{
    std::optional<std::string> owner = local_name_of(m_core);
    m_core.with_skills([&](SkillLevels& skills) {
        // Stays empty unless the held specialities may remain, so those of another character are
        // dropped along with the old levels.
        std::vector<character_sheets::Specialities> kept;
        if (skills.changes > 0 && kept_for(skills.owner, owner))
            kept = skills.specialities;
        // The kept list is part of the comparison: equal levels still count as a change when the
        // held specialities have to go.
        if (skills.levels == levels && skills.specialities == kept)
            return;
        // The owner is moved only now, because kept_for above still compares against it.
        skills.owner = std::move(owner);
        skills.levels = std::move(levels);
        skills.specialities = std::move(kept);
        skills.changes += 1;
    });
}

void CharacterWrite::record_specialities(std::vector<character_sheets::Specialities> specialities)
{
    std::optional<std::string> owner = local_name_of(m_core);
    m_core.with_skills([&](SkillLevels& skills) {
        // Starts as an empty list, not as none, so when the held levels may not stay the block
        // ends up with levels that are present but empty.
        std::optional<std::vector<character_sheets::SkillLevel>> kept = std::vector<character_sheets::SkillLevel> {};
        if (skills.changes > 0 && kept_for(skills.owner, owner))
            kept = skills.levels;
        if (skills.levels == kept && skills.specialities == specialities)
            return;
        skills.owner = std::move(owner);
        skills.levels = std::move(kept);
        skills.specialities = std::move(specialities);
        skills.changes += 1;
    });
}

void CharacterWrite::update_flight_power(FlightPowerReport const& report, std::int64_t now)
{
    // The local player goes along because a full table spares that entry when it is cleared. While
    // the local player is unknown, no entry is spared.
    std::optional<EntityId> const local = local_player_of(m_core);
    m_core.with_flight_power([&](FlightPower& power) { power.update(report, now, local); });
}

}

/*
 * Translates what the combat store knows of the local player into the types the character sheets
 * work with. The class keeps nothing but a reference to the store, so each answer reflects the
 * store at the moment of the call. Most calls forward to the store's identity, character or buff
 * section; the identity, skills and stats readings are also converted field by field.
 */
#include "app/sheet_readings.h"

#include "combat/store/buffs/buffs_read.h"
#include "combat/store/character/character_read.h"
#include "combat/store/character/character_write.h"
#include "combat/store/identity/identity_read.h"
#include "data_files/job.h"

#include <utility>

namespace ky::app {

using character_sheets::Genus;

character_sheets::SheetIdentity SheetReadings::identity() const
{
    // m_store is a plain reference, so a const method does not make the store const. std::as_const
    // selects its const accessors here and in the other reads; seed_genus needs the mutable one.
    combat::LocalIdentity const local = std::as_const(m_store).identity().local_identity();
    character_sheets::SheetIdentity identity;
    identity.name = local.name;
    identity.server = local.server;
    if (auto job = data_files::job_from_index(local.class_index))
        identity.character_class = std::string(data_files::job_display_name(*job));
    // A negative level stays unset, because the cast to unsigned would turn -1 into 4294967295.
    if (local.level && *local.level >= 0)
        identity.level = static_cast<std::uint32_t>(*local.level);
    identity.combat_power = local.combat_power;
    identity.gear_score = local.gear_score;
    return identity;
}

std::optional<std::uint64_t> SheetReadings::character_id() const
{
    return std::as_const(m_store).identity().login_character_key();
}

std::optional<Genus> SheetReadings::local_genus() const { return std::as_const(m_store).character().local_genus(); }

void SheetReadings::seed_genus(std::string name, Genus genus) { m_store.character().seed_genus(std::move(name), std::move(genus)); }

std::uint64_t SheetReadings::genus_changes() const
{
    return std::as_const(m_store).character().genus_changes();
}

std::optional<std::pair<std::string, Genus>> SheetReadings::genus_record() const
{
    return std::as_const(m_store).character().genus_for_sheet();
}

std::optional<character_sheets::SkillsReading> SheetReadings::skills_since(std::uint64_t seen) const
{
    auto block = std::as_const(m_store).character().skills_since(seen);
    if (!block)
        return std::nullopt;
    character_sheets::SkillsReading reading;
    reading.changes = block->changes;
    reading.owner = std::move(block->owner);
    // A block without levels gives an empty list, so callers see no difference between absent and
    // empty levels.
    reading.levels = block->levels.value_or(std::vector<character_sheets::SkillLevel> {});
    reading.specialities = std::move(block->specialities);
    return reading;
}

std::uint64_t SheetReadings::stats_changes() const
{
    return std::as_const(m_store).buffs().stat_message_count();
}

std::optional<character_sheets::StatsReading> SheetReadings::current_stats() const
{
    auto current = std::as_const(m_store).buffs().current_stats();
    if (!current)
        return std::nullopt;
    character_sheets::StatsReading reading;
    // The ids are kept as keys while each value is narrowed to 32 bits for the sheet.
    for (auto const& [id, value] : current->stats)
        reading.values.emplace(id, static_cast<std::int32_t>(value));
    reading.complete = current->complete;
    reading.entity = current->entity;
    return reading;
}

std::optional<std::uint32_t> SheetReadings::local_entity() const
{
    return std::as_const(m_store).identity().local_player();
}

std::vector<std::uint32_t> SheetReadings::local_buff_ids() const { return std::as_const(m_store).character().own_active_buffs(); }

}

#pragma once

#include "character_sheets/sheet_store.h"
#include "combat/store/core/data_storage.h"

#include <cstdint>

namespace ky::app {

// What the character sheets' tick reads from the live combat store: the local
// player's identity and login character key, the genus slot and the skills
// block with their change counters, the stat history of the buff tracker (its
// counter is the count of stat messages) and the buffs on the local player.
// Each call takes one of the store's locks at a time. Used on the thread that
// ticks.
class SheetReadings final : public character_sheets::SheetSource {
public:
    explicit SheetReadings(combat::DataStorage& store)
        : m_store(store)
    {
    }

    character_sheets::SheetIdentity identity() const override;
    std::optional<std::uint64_t> character_id() const override;
    std::optional<character_sheets::Genus> local_genus() const override;
    void seed_genus(std::string name, character_sheets::Genus genus) override;
    std::uint64_t genus_changes() const override;
    std::optional<std::pair<std::string, character_sheets::Genus>> genus_record() const override;
    std::optional<character_sheets::SkillsReading> skills_since(std::uint64_t seen) const override;
    std::uint64_t stats_changes() const override;
    std::optional<character_sheets::StatsReading> current_stats() const override;
    std::optional<std::uint32_t> local_entity() const override;
    std::vector<std::uint32_t> local_buff_ids() const override;

private:
    combat::DataStorage& m_store;
};

}

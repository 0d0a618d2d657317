#pragma once

#include "combat/ping_tracker.h"
#include "combat/store/core/data_storage.h"
#include "combat/views/dps_calculator.h"
#include "combat/views/meter_replies.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "support/store_builders.h"

#include <memory>
#include <string_view>

namespace ky::test {

// A store with the game tables and ping tracker a calculator needs.
struct MeterWorld {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    std::shared_ptr<i18n::SkillNames> skill_names = std::make_shared<i18n::SkillNames>();
    std::shared_ptr<i18n::NpcTable> npc_table = std::make_shared<i18n::NpcTable>();
    std::shared_ptr<combat::PingTracker> ping_tracker = std::make_shared<combat::PingTracker>();

    MeterWorld();
    // Replaces the tables; the texts are JSON objects keyed by code.
    void load_tables(std::string_view skills, std::string_view npcs);

    combat::CalculatorHandles handles() const;
    combat::DpsCalculator calculator() const;

    void hit(Hit const& hit);
    void name(combat::EntityId entity, std::string nickname);
    void own(combat::EntityId summon, combat::EntityId owner);
    void mob(combat::EntityId entity, std::uint32_t code);
    void set_local(combat::EntityId entity);
};

}

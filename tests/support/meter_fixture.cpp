/*
 * Fills one combat store for a test and builds calculators over it. Hits go in through the store's
 * recording side; names, owners, mobs and the local player go through a StoreSetup made for the
 * one call. The handles and the calculator are built from the same shared objects.
 */
#include "support/meter_fixture.h"
#include "combat/store/recording/recording_write.h"

#include <cassert>

namespace ky::test {

MeterWorld::MeterWorld() = default;

void MeterWorld::load_tables(std::string_view skills, std::string_view npcs)
{
    // The loads stand outside the assert, so they still run when NDEBUG removes it.
    [[maybe_unused]] bool skills_loaded = skill_names->load(skills).has_value();
    [[maybe_unused]] bool npcs_loaded = npc_table->load(npcs).has_value();
    assert(skills_loaded && npcs_loaded);
}

combat::CalculatorHandles MeterWorld::handles() const { return { store, skill_names, npc_table, ping_tracker, nullptr }; }

combat::DpsCalculator MeterWorld::calculator() const { return combat::DpsCalculator(store, skill_names, npc_table, ping_tracker); }

void MeterWorld::hit(Hit const& h) { store->recording().record_damage(damage_event(h)); }

void MeterWorld::name(combat::EntityId entity, std::string nickname)
{
    test::StoreSetup(*store).name(entity, std::move(nickname));
}

void MeterWorld::own(combat::EntityId summon, combat::EntityId owner)
{
    test::StoreSetup(*store).owner(summon, owner);
}

void MeterWorld::mob(combat::EntityId entity, std::uint32_t code)
{
    test::StoreSetup(*store).mob(entity, code);
}

void MeterWorld::set_local(combat::EntityId entity)
{
    test::StoreSetup(*store).local(entity);
}

}

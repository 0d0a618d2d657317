// The character sheets' tick over a live combat store: what the decoders
// recorded about the local player reaches only that player's sheet.

#include "app/sheet_readings.h"

#include "combat/store/buffs/buffs_write.h"
#include "combat/store/character/character_write.h"
#include "combat/store/identity/identity_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::app {
namespace {

using character_sheets::Genus;
using character_sheets::Insight;
using character_sheets::Sheet;
using character_sheets::SheetStore;

constexpr std::uint32_t ME = 1001;
constexpr std::uint32_t PARTY_MEMBER = 1002;

void stats_message(combat::DataStorage& store, std::int64_t at, std::optional<std::uint32_t> entity, std::vector<std::pair<std::uint16_t, std::uint32_t>> stats)
{
    store.buffs().with_tracker([&](combat::BuffTracker& tracker) {
        tracker.pass(at);
        tracker.apply(combat::AbnormalStats { entity, std::move(stats), {} });
    });
}

Sheet sheet_of(SheetStore const& sheets, std::string_view name)
{
    for (Sheet const& sheet : sheets.all()) {
        if (sheet.name == name)
            return sheet;
    }
    ADD_FAILURE() << "no sheet for " << name;
    return {};
}

TEST(SheetReadings, the_tick_follows_the_local_character_through_the_store)
{
    combat::DataStorage store;
    SheetReadings readings(store);
    SheetStore sheets;
    test::StoreSetup(store).local(ME).local_name("Ayla").own_server(2014);

    // A whole sheet names no entity; the partial change after it names the
    // local player, so both stat maps fill.
    stats_message(store, 1'000, std::nullopt, { { 1, 10 }, { 2, 20 } });
    stats_message(store, 1'001, ME, { { 2, 21 } });
    store.character().record_genus(Genus { 2, { Insight { 3, 1, 1, {} } }, {} });
    sheets.update(readings, 10'000);
    Sheet ayla = sheet_of(sheets, "Ayla");
    EXPECT_EQ(ayla.stats, (character_sheets::StatMap { { 1, 10 }, { 2, 21 } }));
    EXPECT_EQ(ayla.base_stats, ayla.stats);
    EXPECT_EQ(ayla.genus, (Genus { 2, { Insight { 3, 1, 1, {} } }, {} }));
    EXPECT_EQ(ayla.genus_at, 10'000);

    // A party member's stats do not enter; a partial change of the player adds.
    stats_message(store, 2'000, PARTY_MEMBER, { { 1, 99 } });
    sheets.update(readings, 11'000);
    EXPECT_EQ(sheet_of(sheets, "Ayla").stats, ayla.stats);
    stats_message(store, 3'000, ME, { { 3, 30 } });
    sheets.update(readings, 12'000);
    EXPECT_EQ(sheet_of(sheets, "Ayla").stats, (character_sheets::StatMap { { 1, 10 }, { 2, 21 }, { 3, 30 } }))
        << "a partial change only adds to the sheet";

    // The player switches characters before the new genus arrives: the genus
    // recorded under the old name stays out of the new sheet.
    test::StoreSetup(store).local_name("Bo");
    sheets.update(readings, 13'000);
    EXPECT_EQ(sheet_of(sheets, "Bo").genus, std::nullopt);
    EXPECT_EQ(sheet_of(sheets, "Bo").seen_at, 13'000);
    store.character().record_genus(Genus { 5, {}, {} });
    sheets.update(readings, 14'000);
    EXPECT_EQ(sheet_of(sheets, "Bo").genus, (Genus { 5, {}, {} }));
    EXPECT_EQ(sheet_of(sheets, "Ayla").genus, ayla.genus);
    EXPECT_EQ(sheet_of(sheets, "Ayla").seen_at, 10'000);
}

}
}

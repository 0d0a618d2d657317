// The local character's tables, the stat values, the Abyss siege and the table
// messages through the standard kind table: each kind reaches its store
// operation, with the packet's time where it keeps one; a refused message
// stores nothing and is counted by its rejection name.

#include "capture/messages/message_dispatcher.h"
#include "combat/store/character/character_write.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"
#include "combat/store/hp/hp_write.h"
#include "support/character_messages.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// A packet time far from the wall clock, so a stage that took the wall clock shows.
constexpr std::int64_t TIME = 1'600'000'000'000;
// The entity the setup makes the local one; the flight and life messages below must name it to
// count as the character's own.
constexpr combat::EntityId LOCAL = 6'000;

// One store with a dispatcher writing into it, and the local character already known. A test sends
// messages, then reads the store or the summed row counters.
struct Dispatch {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    // Initialised from store, so it must stay declared after it: members are built in the order of
    // their declaration.
    MessageDispatcher dispatcher { store, std::make_shared<i18n::SkillNames>() };

    Dispatch() { test::StoreSetup(*store).local(LOCAL).local_name("Alda"); }

    void send(Bytes const& message) { dispatcher.message(message, MessagePlace::Stream, TIME); }

    // Adds up all rows of that name, so a name shared by several rows gives one total. A name no
    // row has gives 0, so a misspelt name fails a check for 1 instead of passing unnoticed.
    std::uint64_t decoded(std::string_view name)
    {
        std::uint64_t total = 0;
        for (KindRow const& row : dispatcher.kinds().rows())
            total += row.name == name ? row.counters.decoded : 0;
        return total;
    }

    // Counts one named rejection only; a message refused for another reason leaves the total at 0.
    std::uint64_t rejected(std::string_view name, std::string_view rejection)
    {
        std::uint64_t total = 0;
        for (KindRow const& row : dispatcher.kinds().rows()) {
            if (row.name != name)
                continue;
            for (auto const& [seen, count] : row.counters.rejected)
                total += seen == rejection ? count : 0;
        }
        return total;
    }
};

// Sends one good message for each kind, two for the siege, then reads every store the messages
// should have reached.
TEST(CharacterDispatch, every_kind_reaches_its_store_operation)
{
    Dispatch d;
    d.send(test::skill_levels_message({ {} }));
    d.send(test::specialities_message({ { 12'340'000, { { 1, 12'345'678 } } } }));
    test::GenusFields genus;
    genus.insights = { { 3, 12, 3'400, { { 1, { { 0, 3, 17, 40, true } } } } } };
    d.send(test::genus_message(genus));
    // The entry is dated 1,000 before the packet, so the checks below can tell the entry's own
    // time from the time of the row.
    d.send(test::actor_row_message(7, 42, { { 0, 5'001, TIME - 1'000 } }));
    d.send(test::recent_entries_message(3, 4, { {} }, TIME));
    d.send(test::abyss_siege_message({ 101, TIME }, { { 101, 1 } }));
    // A second siege message, about another event. It must add to what the first one left, not
    // replace it.
    d.send(test::abyss_levels_message({ { 102, 0 } }, { { 102, 2 } }));
    // Kind 6 is read back as the current value and kind 13 as the maximum. In the life message
    // below, 0 is the current life and 7 its maximum.
    d.send(test::flight_power_message(LOCAL, 1, { { 6, 9'000 }, { 13, 10'000 } }));
    d.send(test::life_values_message(LOCAL, 2, { { 0, 8'000 }, { 7, 9'000 } }));
    d.send(test::supply_boards_message({ {} }));

    auto const skills = d.store->character().skills_since(0);
    ASSERT_TRUE(skills);
    // The message was built from an entry of default fields, so these are the builder's defaults
    // read back.
    EXPECT_EQ(skills->levels, (std::vector<character_sheets::SkillLevel> { { 11'020'000, 5, 3 } }));
    EXPECT_EQ(skills->specialities, (std::vector<character_sheets::Specialities> { { 12'340'000, { { 1, 12'345'678 } }, 1 } }));
    auto const held = d.store->character().local_genus();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->insights.front().presets.front().lines.front().locked, true);

    auto const rows = d.store->events().actor_rows_since(0);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rows.size(), 1u);
    EXPECT_EQ(rows->rows.front().time, TIME) << "the row carries the packet's time";
    EXPECT_EQ(rows->rows.front().entries.front().time, TIME - 1'000);
    // The lambda returns the lists by value, so the checks below look at a copy and not at the
    // store's own state.
    auto const recent = d.store->read([](combat::StorageState const& state) { return state.recent.lists; });
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent.front().time, TIME);
    auto const siege = d.store->events().abyss_siege_since(0);
    ASSERT_TRUE(siege);
    // The stored war puts the time first and the event last, the other way round from the message
    // builder. The second war was sent with time 0 and keeps it, rather than taking the packet's
    // time.
    EXPECT_EQ(siege->wars, (std::vector<combat::AbyssWar> { { TIME, 0, 101 }, { 0, 0, 102 } }));
    EXPECT_EQ(siege->artifacts.size(), 2u);

    auto const flight = d.store->character().flight_power();
    ASSERT_TRUE(flight);
    EXPECT_EQ(flight->current, 9'000u);
    EXPECT_EQ(flight->at_ms, TIME) << "the report carries the packet's time";
    auto const life = d.store->hp().local_life();
    ASSERT_TRUE(life);
    EXPECT_EQ(life->life, 8'000);
    EXPECT_EQ(life->max, 9'000);

    auto const boards = d.store->events().supply_boards_since(0);
    ASSERT_TRUE(boards);
    EXPECT_EQ(boards->boards.size(), 1u);
    EXPECT_EQ(boards->generation, 1u);

    // Flight power and life values share one opcode, so a count of exactly 1 for each also shows
    // that neither row claimed the other's message.
    for (std::string_view name : { "skill levels", "specialities", "genus", "actor row", "recent entry", "flight power", "life values", "supply boards" })
        EXPECT_EQ(d.decoded(name), 1u) << name;
    EXPECT_EQ(d.decoded("Abyss siege"), 2u);
}

TEST(CharacterDispatch, one_stat_values_message_can_carry_both_forms)
{
    Dispatch d;
    // The 3 joins the 2 of the life form and the 1 of the flight form, and both lists follow in
    // the same message. Both rows must decode it, each taking its own part.
    d.send(test::life_values_message(LOCAL, 3, { { 0, 7'000 } }, { { 6, 4'000 }, { 13, 5'000 } }));
    ASSERT_TRUE(d.store->character().flight_power());
    EXPECT_EQ(d.store->character().flight_power()->max, 5'000u);
    ASSERT_TRUE(d.store->hp().local_life());
    EXPECT_EQ(d.store->hp().local_life()->life, 7'000);
}

TEST(CharacterDispatch, table_kinds_behind_a_six_byte_prefix_reach_the_store)
{
    Dispatch d;
    d.send(test::with_long_prefix(test::actor_row_message(7, 42, { { 0, 5'001, 0 } })));
    // The list is empty, yet the message still counts as one stored list in the check below.
    d.send(test::with_long_prefix(test::recent_entries_message(3, 4, {}, TIME)));
    d.send(test::with_long_prefix(test::supply_boards_message({ {} })));
    EXPECT_TRUE(d.store->events().actor_rows_since(0));
    EXPECT_EQ(d.store->read([](combat::StorageState const& state) { return state.recent.lists.size(); }), 1u);
    EXPECT_TRUE(d.store->events().supply_boards_since(0));
    // All three kinds were recognised behind the longer prefix; a misread opcode would be counted
    // here.
    EXPECT_EQ(d.dispatcher.kinds().unknown(), 0u);
}

TEST(CharacterDispatch, a_refused_table_stores_nothing_and_counts_its_rejection)
{
    struct Case {
        char const* name;
        Bytes message;
        std::string_view row;
        std::string_view rejection;
    };
    test::SupplyBoardFields good {};
    test::SupplyBoardFields tab_five {};
    tab_five.tab = 5;
    // Several cases put a good entry before the bad one: life 8,000 is valid by itself, but kind 1
    // behind it refuses the whole message. Seventeen boards are one past the limit of 16, each of
    // them good, so only the count can be at fault.
    Case const cases[] = {
        { "life values with a bad second entry", test::life_values_message(LOCAL, 2, { { 0, 8'000 }, { 1, 9'000 } }), "life values",
            "life_kind_out_of_range" },
        { "seventeen boards", test::supply_boards_message(std::vector<test::SupplyBoardFields>(17, good)), "supply boards", "board_count_out_of_range" },
        { "a board refused", test::supply_boards_message({ tab_five }), "supply boards", "no_board" },
        { "skill levels whose second entry is off", test::skill_levels_message({ {}, { 0, 11'030'000, 5, 3, 2, 1 } }), "skill levels", "check_sum_off" },
        { "a siege war of event 0", test::abyss_siege_message({ 0, 0 }, { { 101, 1 } }), "Abyss siege", "siege_layout" },
        { "a flight report of entity 0", test::flight_power_message(0, 1, { { 6, 1 } }), "flight power", "entity_out_of_range" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatch d;
        d.send(c.message);
        EXPECT_EQ(d.rejected(c.row, c.rejection), 1u);
        // All the stores are checked in every case, so a refused message that leaked into a store
        // of another kind would show as well.
        EXPECT_FALSE(d.store->hp().local_life());
        EXPECT_FALSE(d.store->events().supply_boards_since(0));
        EXPECT_FALSE(d.store->character().skills_since(0));
        EXPECT_FALSE(d.store->events().abyss_siege_since(0));
        EXPECT_FALSE(d.store->character().flight_power());
    }
}

}
}

// The personal bests per encounter: which fights may set them, how a slot is
// taken, what forgetting and archiving do, and the file they live in.

#include "history/personal_bests.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ky::history {
namespace {

// An eligible dungeon fight of Lune on server 2 against boss 900 of dungeon 300.
FightSummary summary_for(std::string id, std::int64_t duration_ms, std::int64_t my_damage, std::string outcome = "kill")
{
    FightSummary summary;
    summary.id = std::move(id);
    summary.boss_name = "Stand-in boss";
    // The same start for each summary, so where age matters in these tests the position in the
    // list decides it.
    summary.start_time_ms = 1'760'000'000'000;
    summary.duration_ms = duration_ms;
    summary.my_damage = my_damage;
    // Makes the party's damage per second three times the player's, apart from rounding, so a
    // mix-up of the two slots shows.
    summary.total_damage = my_damage * 3;
    summary.dungeon_id = 300;
    summary.mob_code = 900;
    summary.my_name = "Lune";
    summary.my_job = "cleric";
    summary.my_server = 2;
    summary.outcome = std::move(outcome);
    return summary;
}

Best best(std::string fight_id, std::int64_t value, bool confirmed, std::string job = "cleric")
{
    // The time is fixed, so two bests made with the same arguments compare equal, and a reported
    // change comes from the argument that differs.
    return { .value = value, .fight_id = std::move(fight_id), .at_ms = 5, .job = std::move(job), .confirmed = confirmed };
}

// Leaves out job and time. A change in those alone is visible only in what offer returns.
std::string shown(std::optional<Best> const& slot)
{
    if (!slot)
        return "empty";
    return slot->fight_id + " " + std::to_string(slot->value) + (slot->confirmed ? " confirmed" : "");
}

// The rules apply in order. An empty slot takes the candidate. The fight already holding the slot
// is replaced by its own new data, even if worse, and the call reports a change only if something
// differs. Between two fights, a confirmed one beats an unconfirmed one whatever the values: 50
// confirmed replaces 5 unconfirmed although lower is better. Only between equals in confirmation
// does the value decide, and it must be strictly better, so 7 against 7 keeps the holder.
TEST(Best, offer_rules)
{
    struct Case {
        char const* name;
        std::optional<Best> slot;
        Best candidate;
        Better better;
        bool changed;
        std::string after;
    } const cases[] = {
        { "an empty slot takes anything", std::nullopt, best("a", 9, false), Better::Lower, true, "a 9" },
        { "the same fight unchanged", best("a", 9, true), best("a", 9, true), Better::Lower, false, "a 9 confirmed" },
        { "the same fight with a worse value", best("a", 9, true), best("a", 12, true), Better::Lower, true, "a 12 confirmed" },
        { "the same fight no longer confirmed", best("a", 9, true), best("a", 9, false), Better::Higher, true, "a 9" },
        { "the same fight with another job", best("a", 9, true), best("a", 9, true, "ranger"), Better::Higher, true, "a 9 confirmed" },
        { "a confirmed kill beats a better unconfirmed", best("a", 5, false), best("b", 50, true), Better::Lower, true, "b 50 confirmed" },
        { "an unconfirmed better value does not beat a kill", best("a", 50, true), best("b", 5, false), Better::Lower, false, "a 50 confirmed" },
        { "an equal value keeps the holder", best("a", 7, true), best("b", 7, true), Better::Lower, false, "a 7 confirmed" },
        { "lower is better: smaller replaces", best("a", 7, true), best("b", 6, true), Better::Lower, true, "b 6 confirmed" },
        { "lower is better: larger does not", best("a", 7, false), best("b", 8, false), Better::Lower, false, "a 7" },
        { "higher is better: larger replaces", best("a", 7, false), best("b", 8, false), Better::Higher, true, "b 8" },
        { "higher is better: smaller does not", best("a", 7, true), best("b", 6, true), Better::Higher, false, "a 7 confirmed" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because offer changes the slot in place and the cases are const.
        auto slot = c.slot;
        EXPECT_EQ(Best::offer(slot, c.candidate, c.better), c.changed);
        EXPECT_EQ(shown(slot), c.after);
    }
}

// Each case spoils one property of a summary that would otherwise set bests, so a failure points
// to a single condition. An ineligible fight must not even create an empty encounter.
TEST(PersonalBests, only_finished_dungeon_fights_of_a_known_character_set_bests)
{
    struct Case {
        char const* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(FightSummary&);
    } const cases[] = {
        { "no duration", [](FightSummary& s) { s.duration_ms = 0; } },
        { "negative duration", [](FightSummary& s) { s.duration_ms = -5; } },
        { "training", [](FightSummary& s) { s.is_train = true; } },
        { "live", [](FightSummary& s) { s.is_live = true; } },
        { "open world", [](FightSummary& s) { s.dungeon_id = 0; } },
        { "no character", [](FightSummary& s) { s.my_name.clear(); } },
        { "a wipe", [](FightSummary& s) { s.outcome = "wipe"; } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto summary = summary_for("f", 3000, 1000);
        c.change(summary);
        PersonalBests bests;
        EXPECT_FALSE(bests.update_from_summaries({ summary }));
        EXPECT_TRUE(bests.encounters().empty());
    }
}

// An unconfirmed fight may fill empty slots but has to give way to the first kill. Once a kill
// holds them, only another confirmed fight can take them.
TEST(PersonalBests, a_kill_takes_over_unconfirmed_bests_and_keeps_them)
{
    PersonalBests bests;
    // 1,000 damage over 3,000 ms is 333 per second; the party did three times that.
    ASSERT_TRUE(bests.update_from_summaries({ summary_for("unsure", 3000, 1000, "unconfirmed") }));
    auto encounter = bests.encounters().at(0);
    EXPECT_EQ(shown(encounter.fastest), "unsure 3000");
    EXPECT_EQ(shown(encounter.my_dps), "unsure 333");
    EXPECT_EQ(shown(encounter.party_dps), "unsure 1000");
    EXPECT_EQ(encounter.fastest->job, "cleric");
    // The time of a best is the start of its fight, not the moment the best was set.
    EXPECT_EQ(encounter.fastest->at_ms, 1'760'000'000'000);

    // Worse in all three slots: 6000 ms against 3000, 600 damage over 6 seconds is 100 against
    // 333, and the party's 1800 gives 300 against 1000. It takes them all because it is confirmed.
    ASSERT_TRUE(bests.update_from_summaries({ summary_for("slow kill", 6000, 600) }));
    // The variable is a copy, so it has to be fetched again after an update.
    encounter = bests.encounters().at(0);
    EXPECT_EQ(shown(encounter.fastest), "slow kill 6000 confirmed");
    EXPECT_EQ(shown(encounter.my_dps), "slow kill 100 confirmed");
    EXPECT_EQ(shown(encounter.party_dps), "slow kill 300 confirmed");

    // The unconfirmed fight would win on value with 1000 ms and 9000 per second, but loses to a
    // confirmed holder. The kill offers exactly what its slots already hold, so the whole call
    // reports no change.
    EXPECT_FALSE(bests.update_from_summaries({ summary_for("fast but unsure", 1000, 9000, "unconfirmed"), summary_for("slow kill", 6000, 600) }));
    EXPECT_EQ(bests.fight_ids(), (std::unordered_set<std::string> { "slow kill" }));
}

TEST(PersonalBests, encounters_are_per_character_server_dungeon_and_boss)
{
    auto other_server = summary_for("b", 3000, 1000);
    other_server.my_server = 3;
    auto upper_case = summary_for("c", 3000, 1000);
    upper_case.my_name = "ZED";
    // The separator inside a name is not escaped in the key, which is why the encounter also
    // carries character and server as fields of its own. Negative ids are accepted as well: of the
    // dungeon ids tried in these tests only 0 is turned away as open world.
    auto piped = summary_for("d", 3000, 1000);
    piped.my_name = "a|b";
    piped.dungeon_id = -4;
    piped.mob_code = -9;

    PersonalBests bests;
    ASSERT_TRUE(bests.update_from_summaries({ summary_for("a", 3000, 1000), other_server, upper_case, piped }));
    std::vector<std::string> keys;
    for (auto const& [key, encounter] : bests.file().encounters)
        keys.push_back(key);
    // The order is that of plain character codes, with upper case before lower case: ZED comes
    // before a|b. The list from encounters() follows the same order.
    EXPECT_EQ(keys, (std::vector<std::string> { "Lune|2|300|900", "Lune|3|300|900", "ZED|2|300|900", "a|b|2|-4|-9" }));
    std::vector<std::string> characters;
    for (auto const& encounter : bests.encounters())
        characters.push_back(encounter.character + "@" + std::to_string(encounter.server));
    EXPECT_EQ(characters, (std::vector<std::string> { "Lune@2", "Lune@3", "ZED@2", "a|b@2" }));
}

// Summaries come newest first, as in a listing, and each one overwrites the description, so the
// last in the list has the final word. The flags go along with the name: final_boss is false again
// because the older fight does not have it.
TEST(PersonalBests, an_encounter_describes_its_boss_as_its_oldest_fight_does)
{
    auto newer = summary_for("new", 3000, 1000);
    newer.boss_name = "Renamed";
    newer.final_boss = true;
    auto older = summary_for("old", 4000, 1000);
    older.dungeon_tier = 2;
    older.raid = true;

    PersonalBests bests;
    ASSERT_TRUE(bests.update_from_summaries({ newer, older }));
    auto encounter = bests.encounters().at(0);
    EXPECT_EQ(encounter.boss_name, "Stand-in boss");
    EXPECT_FALSE(encounter.final_boss);
    EXPECT_TRUE(encounter.raid);
    EXPECT_EQ(encounter.dungeon_tier, 2);
    // Fights that disagree renew the description on every pass; fights that agree
    // leave nothing to change.
    EXPECT_TRUE(bests.update_from_summaries({ newer, older }));
    // This fight also wins no slot: its 4000 ms and 250 per second lose to 3000 ms and 333, so
    // nothing at all changes.
    EXPECT_FALSE(bests.update_from_summaries({ older }));
}

// No runner-up is remembered. A slot whose fight is forgotten stays empty until the remaining
// fights are offered again, so a caller that deletes a fight needs to follow up with an update.
TEST(PersonalBests, forgetting_a_fight_empties_its_slots_until_the_next_offer)
{
    // Takes only the fastest slot: 100 damage in 2 seconds is 50 per second, while the other fight
    // reaches 20000 in 5 seconds and holds both damage slots.
    auto fastest = summary_for("fast", 2000, 100);
    auto strongest = summary_for("strong", 5000, 100'000);
    PersonalBests bests;
    ASSERT_TRUE(bests.update_from_summaries({ fastest, strongest }));
    EXPECT_EQ(bests.fight_ids(), (std::unordered_set<std::string> { "fast", "strong" }));

    EXPECT_TRUE(bests.forget_fight("fast"));
    // The result tells whether a slot was emptied, so forgetting the same fight again, or one that
    // holds nothing, gives false.
    EXPECT_FALSE(bests.forget_fight("fast"));
    EXPECT_FALSE(bests.forget_fight("never saved"));
    auto encounter = bests.encounters().at(0);
    EXPECT_EQ(shown(encounter.fastest), "empty");
    EXPECT_EQ(shown(encounter.my_dps), "strong 20000 confirmed");

    ASSERT_TRUE(bests.update_from_summaries({ strongest }));
    EXPECT_EQ(shown(bests.encounters().at(0).fastest), "strong 5000 confirmed");

    ASSERT_TRUE(bests.forget_fight("strong"));
    // The encounter outlives its last best, with all three slots empty.
    ASSERT_EQ(bests.encounters().size(), 1u);
    EXPECT_TRUE(bests.fight_ids().empty());
}

// Archiving only counts. An outcome other than kill or wipe goes to unconfirmed, so "unconfirmed"
// and "other" make 2 there. Training and open-world fights are not counted, just as they set no
// bests.
TEST(PersonalBests, archiving_counts_each_outcome_and_makes_the_encounter)
{
    auto wipe = summary_for("w", 3000, 10, "wipe");
    wipe.boss_name = "Pruned boss";
    wipe.dungeon_tier = 4;
    PersonalBests bests;
    bests.archive_fight(wipe);
    bests.archive_fight(summary_for("k", 3000, 10, "kill"));
    bests.archive_fight(summary_for("u", 3000, 10, "unconfirmed"));
    bests.archive_fight(summary_for("o", 3000, 10, "other"));
    auto training = summary_for("t", 3000, 10);
    training.is_train = true;
    bests.archive_fight(training);
    auto open_world = summary_for("ow", 3000, 10);
    open_world.dungeon_id = 0;
    bests.archive_fight(open_world);

    auto encounters = bests.encounters();
    ASSERT_EQ(encounters.size(), 1u);
    EXPECT_EQ(encounters[0].archived, (Counts { .kills = 1, .wipes = 1, .unconfirmed = 2 }));
    // The first archived fight created the encounter and described it. The later ones name another
    // boss and tier 0, yet do not overwrite this.
    EXPECT_EQ(encounters[0].boss_name, "Pruned boss");
    EXPECT_EQ(encounters[0].dungeon_tier, 4);
    // The archived kill would have been eligible for a best, but archiving offers it to no slot.
    EXPECT_EQ(shown(encounters[0].fastest), "empty");
    EXPECT_TRUE(bests.fight_ids().empty());
}

// Damage per second needs the damage times 1000, which does not fit 64 bits here, and signed
// overflow is undefined in C++. The result has to stop at the limit on the side of the sign
// instead of wrapping.
TEST(PersonalBests, damage_beyond_what_a_product_holds_saturates)
{
    PersonalBests bests;
    // With 1 ms the division takes nothing away, so the limits themselves are what the slots must
    // show.
    auto huge = summary_for("huge", 1, 0);
    huge.my_damage = std::numeric_limits<std::int64_t>::max();
    huge.total_damage = std::numeric_limits<std::int64_t>::min();
    ASSERT_TRUE(bests.update_from_summaries({ huge }));
    auto encounter = bests.encounters().at(0);
    EXPECT_EQ(encounter.my_dps->value, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(encounter.party_dps->value, std::numeric_limits<std::int64_t>::min());
}

class PersonalBestsFile : public ::testing::Test {
protected:
    // Declared before the paths, since members are initialised in this order and both paths are
    // built from it.
    ky::test::TempDir m_dir;
    std::filesystem::path m_path { m_dir / "personal_bests.json" };
    // Where loading puts a copy of a file it cannot read, so that a later save does not destroy
    // the only one.
    std::filesystem::path m_kept { m_dir / "personal_bests.json.bad" };
};

// The exact bytes expected on disk, including key order and the absence of white space. Changing
// the order of the fields changes the file format as this test sees it.
constexpr std::string_view ONE_ENCOUNTER = R"({"encounters":{"Lune|2|300|900":{"character":"Lune","server":2,"dungeonId":300,"mobCode":900,)"
                                           R"("bossName":"Stand-in boss","finalBoss":false,"raid":false,"dungeonTier":0,)"
                                           R"("fastest":{"value":3000,"fightId":"a","atMs":1760000000000,"job":"cleric","confirmed":true},)"
                                           R"("myDps":{"value":0,"fightId":"a","atMs":1760000000000,"job":"cleric","confirmed":true},)"
                                           R"("partyDps":{"value":0,"fightId":"a","atMs":1760000000000,"job":"cleric","confirmed":true},)"
                                           R"("archived":{"kills":0,"wipes":1,"unconfirmed":0}}}})";

TEST_F(PersonalBestsFile, is_written_compact_and_reads_back_equal)
{
    PersonalBests bests;
    bests.save(m_path);
    // Saving with nothing in it still writes a file.
    EXPECT_EQ(ky::test::read_file(m_path), R"({"encounters":{}})");

    bests.archive_fight(summary_for("w", 9000, 0, "wipe"));
    // A fight without damage is still a best: both damage slots hold the value 0 with its fight id
    // instead of staying empty.
    ASSERT_TRUE(bests.update_from_summaries({ summary_for("a", 3000, 0) }));
    bests.save(m_path);
    EXPECT_EQ(ky::test::read_file(m_path), ONE_ENCOUNTER);
    EXPECT_EQ(PersonalBests::load(m_path).file(), bests.file());
}

// Missing tier and slots, unknown keys and trailing white space are accepted. Anything else wrong
// costs the whole file, not just the encounter concerned: loading yields no bests, gives one
// warning and copies the file aside. A missing file is a normal start without a warning, while an
// empty file counts as unreadable.
TEST_F(PersonalBestsFile, loads_leniently_where_the_file_allows_and_keeps_an_unreadable_one)
{
    // Left open after raid, so each case can add its own remaining keys. Three closing braces then
    // end the encounter, the map and the file.
    std::string const encounter_head = R"({"encounters":{"k":{"character":"A","server":1,"dungeonId":2,"mobCode":3,"bossName":"B","finalBoss":false,"raid":false)";
    std::string const counts = R"("archived":{"kills":0,"wipes":0,"unconfirmed":0})";
    struct Case {
        char const* name;
        std::optional<std::string> content; // none: no file
        std::size_t encounters;
        bool kept;
    } const cases[] = {
        { "no file", std::nullopt, 0, false },
        { "empty encounters", R"({"encounters":{}})", 0, false },
        { "white space after the object", std::string(ONE_ENCOUNTER) + "\r\n \t", 1, false },
        { "without dungeonTier and slots", encounter_head + "," + counts + "}}}", 1, false },
        { "unknown keys at every level", R"({"later":1,"encounters":{"k":{"x":[{}],"character":"A","server":1,"dungeonId":2,"mobCode":3,"bossName":"B","finalBoss":false,"raid":false,)" + counts + "}}}", 1, false },
        { "without encounters", R"({"bests":{}})", 0, true },
        { "an encounter without archived", encounter_head + "}}}", 0, true },
        { "a best without job", encounter_head + R"(,"fastest":{"value":1,"fightId":"a","atMs":1,"confirmed":true},)" + counts + "}}}", 0, true },
        { "a key twice", R"({"encounters":{},"encounters":{}})", 0, true },
        { "a server beyond 16 bits", R"({"encounters":{"k":{"character":"A","server":65536}}})", 0, true },
        { "a count as a string", encounter_head + R"(,"archived":{"kills":"1","wipes":0,"unconfirmed":0}}}})", 0, true },
        { "text after the object", std::string(ONE_ENCOUNTER) + "x", 0, true },
        { "truncated", std::string(ONE_ENCOUNTER.substr(0, 60)), 0, true },
        { "not UTF-8", "{\"encounters\":{\"\xff\":1}}", 0, true },
        { "empty", "", 0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so both files of the previous case have to go first.
        // Removing a file that is not there is no error.
        std::filesystem::remove(m_path);
        std::filesystem::remove(m_kept);
        if (c.content)
            ky::test::write_file(m_path, *c.content);
        // Made anew in each round, so the warning count belongs to this case alone.
        ky::test::LogCapture log;

        PersonalBests bests = PersonalBests::load(m_path);
        EXPECT_EQ(bests.encounters().size(), c.encounters);
        EXPECT_EQ(std::filesystem::exists(m_kept), c.kept);
        EXPECT_EQ(log.messages(logging::Level::Warn).size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // The copy holds the original bytes, including those that are not UTF-8.
            EXPECT_EQ(ky::test::read_file(m_kept), *c.content);
            // With the copy in place, saving may replace the unreadable file, and the copy must
            // survive that.
            bests.save(m_path);
            EXPECT_EQ(ky::test::read_file(m_path), R"({"encounters":{}})");
            EXPECT_EQ(ky::test::read_file(m_kept), *c.content);
        }
    }
}

// Not losing the unreadable file comes before storing the new bests. While the copy fails, saving
// only warns and leaves the file as it is.
TEST_F(PersonalBestsFile, an_unreadable_file_that_cannot_be_kept_is_not_replaced)
{
    ky::test::write_file(m_path, "{broken");
    std::filesystem::create_directory(m_kept); // the copy cannot go where a folder stands
    ky::test::LogCapture log;
    PersonalBests bests = PersonalBests::load(m_path);
    ASSERT_TRUE(bests.update_from_summaries({ summary_for("a", 3000, 0) }));

    bests.save(m_path);
    EXPECT_EQ(ky::test::read_file(m_path), "{broken");
    EXPECT_TRUE(log.contains(logging::Level::Warn, "Personal bests not written: "));

    // With the folder gone, the same object succeeds: it still knows that a copy is owed, makes it
    // first and then writes the bests.
    std::filesystem::remove(m_kept);
    bests.save(m_path);
    EXPECT_EQ(ky::test::read_file(m_kept), "{broken");
    EXPECT_EQ(PersonalBests::load(m_path).file(), bests.file());
}

TEST_F(PersonalBestsFile, a_failed_write_warns_and_keeps_the_bests_in_memory)
{
    // A folder at the target path makes the write fail whatever rights the test runs with.
    std::filesystem::create_directory(m_path);
    PersonalBests bests;
    ASSERT_TRUE(bests.update_from_summaries({ summary_for("a", 3000, 0) }));
    ky::test::LogCapture log;
    bests.save(m_path);
    auto warnings = log.messages(logging::Level::Warn);
    // Needed before back(), which is undefined on an empty list. Only the last warning is
    // compared, so others may come before it.
    ASSERT_FALSE(warnings.empty());
    EXPECT_TRUE(warnings.back().starts_with("Personal bests not written: ")) << warnings.back();
    EXPECT_EQ(bests.fight_ids(), (std::unordered_set<std::string> { "a" }));
}

}
}

// The kept character sheets: one per character played, filled by the tick from
// what the combat store learned, read back at start (a bad sheet costs only
// itself, a bad file is kept aside) and written only after a real change.

#include "character_sheets/sheet_store.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ky::character_sheets {
namespace {

using logging::Level;

// A combat store as the tick sees it; counters move with each set.
class FakeSource final : public SheetSource {
public:
    // The tests change these fields directly. For genus, skills and stats they go through the
    // setters below, because a value changed without its counter would look unchanged to the
    // store.
    SheetIdentity who;
    std::optional<std::uint64_t> id;
    std::optional<std::pair<std::string, Genus>> genus;
    // The store compares this count with the one it last took and fetches the record only when
    // they differ.
    std::uint64_t genus_count { 0 };
    std::optional<SkillsReading> skills;
    std::optional<StatsReading> stats;
    std::uint64_t stats_count { 0 };
    std::optional<std::uint32_t> entity;
    std::vector<std::uint32_t> buffs;
    // Keeps what the store handed back, so that a test can tell seeding from a genus the source
    // had already.
    std::vector<std::pair<std::string, Genus>> seeded;
    // Count the fetches, which proves that the store looks at the counters first.
    int genus_reads { 0 };
    int stats_reads { 0 };

    void set_genus(std::string owner, Genus value)
    {
        // Owner and genus are replaced together, and the counter moves even when the new value
        // equals the old one.
        genus = std::pair { std::move(owner), std::move(value) };
        ++genus_count;
    }
    void set_skills(std::string owner, std::vector<SkillLevel> levels, std::vector<Specialities> specialities)
    {
        // The skills counter lives inside the reading, so the next number must be taken before the
        // reading is overwritten. The first set gives 1.
        std::uint64_t const next = skills ? skills->changes + 1 : 1;
        skills = SkillsReading { next, std::move(owner), std::move(levels), std::move(specialities) };
    }
    void set_stats(StatMap values, bool complete, std::optional<std::uint32_t> named)
    {
        stats = StatsReading { std::move(values), complete, named };
        ++stats_count;
    }

    SheetIdentity identity() const override { return who; }
    std::optional<std::uint64_t> character_id() const override { return id; }
    std::optional<Genus> local_genus() const override
    {
        // Names are compared trimmed on both sides, so a genus recorded for " Ayla" belongs to
        // "Ayla". A genus of anyone else counts as none.
        if (genus && who.name && trimmed_sheet_name(genus->first) == trimmed_sheet_name(*who.name))
            return genus->second;
        return std::nullopt;
    }
    void seed_genus(std::string name, Genus value) override
    {
        // Recorded first, because the next line moves both values away. Seeding goes through
        // set_genus and so moves the counter, which makes the store's own seed look like a fresh
        // change on its next tick.
        seeded.emplace_back(name, value);
        set_genus(std::move(name), std::move(value));
    }
    std::uint64_t genus_changes() const override { return genus_count; }
    std::optional<std::pair<std::string, Genus>> genus_record() const override
    {
        // The interface makes reading const, but the count has to grow. The cast is allowed
        // because the tests never declare a source as const.
        ++const_cast<FakeSource*>(this)->genus_reads;
        return genus;
    }
    std::optional<SkillsReading> skills_since(std::uint64_t seen) const override
    {
        // Tests for a difference, not for a larger count: a source that started again at 1 is
        // still read by a store that had seen 3.
        if (!skills || skills->changes == seen)
            return std::nullopt;
        return skills;
    }
    std::uint64_t stats_changes() const override { return stats_count; }
    std::optional<StatsReading> current_stats() const override
    {
        ++const_cast<FakeSource*>(this)->stats_reads;
        return stats;
    }
    std::optional<std::uint32_t> local_entity() const override { return entity; }
    std::vector<std::uint32_t> local_buff_ids() const override { return buffs; }
};

// The entity number of the local player; the tests use ME + 1 for somebody else.
constexpr std::uint32_t ME = 77;

FakeSource playing(std::string name, std::uint16_t server = 2014)
{
    FakeSource source;
    source.who.name = std::move(name);
    source.who.server = server;
    source.entity = ME;
    return source;
}

// Two of these differ only in their preset, which is enough to tell which one reached a sheet.
Genus genus_of(std::uint8_t preset) { return Genus { preset, { Insight { 3, 1, 2, {} } }, {} }; }

// Returns a reference to a static copy, since the list it comes from ends with the function. The
// next call overwrites that copy, so a reference must not be kept across calls. With no sheet the
// check fails and an empty sheet is returned.
Sheet const& only_sheet(SheetStore const& store)
{
    static Sheet kept;
    auto sheets = store.all();
    EXPECT_EQ(sheets.size(), 1u);
    kept = sheets.empty() ? Sheet {} : sheets.front();
    return kept;
}

TEST(SheetStore, first_tick_makes_the_sheet_and_the_file_holds_it)
{
    test::TempDir folder;
    auto const file = folder / "character_sheets.json";
    test::LogCapture log;
    SheetStore store;
    store.load(file);
    EXPECT_TRUE(log.records().empty()) << "no file is the normal first start";
    // Before the first sheet there is no change to report, even to a caller who has seen nothing.
    EXPECT_FALSE(store.changed_since(0));

    // The spaces around the name are gone both in the key and in the stored name.
    FakeSource source = playing(" Ayla ");
    source.who.character_class = "Cleric";
    source.who.level = 45;
    source.who.combat_power = 12'000;
    source.who.gear_score = 800;
    source.id = 99;
    store.update(source, 1'000);
    store.save(file);
    // Identity and times come in a fixed order. Stats are written even when empty and a missing
    // genus as null, while empty skills and base stats are left out.
    EXPECT_EQ(test::read_file(file),
        R"({"2014:Ayla":{"name":"Ayla","serverId":2014,"class":"Cleric","level":45,"combatPower":12000,"gearScore":800,"stats":{},)"
        R"("statsAt":null,"genus":null,"genusAt":null,"seenAt":1000,"characterId":99}})");

    SheetStore again;
    again.load(file);
    EXPECT_TRUE(log.contains(Level::Info, "character sheets: 1 read back"));
    auto listed = again.changed_since(0);
    ASSERT_TRUE(listed);
    // Reading sheets back counts as a first change, so a listener starting from 0 receives them
    // without waiting for a tick.
    EXPECT_EQ(listed->generation, 1u);
    EXPECT_EQ(listed->sheets, store.all());
    EXPECT_FALSE(again.changed_since(1)) << "nothing new until a tick changes a sheet";
}

TEST(SheetStore, tick_follows_the_local_player)
{
    SheetStore store;
    FakeSource source = playing("Ayla ");
    source.who.level = 45;
    store.update(source, 1'000);
    // The space moves from the end to the front; both forms trim to the same key, so no second
    // sheet appears.
    source.who.name = " Ayla";
    source.who.level.reset();
    store.update(source, 2'000);
    EXPECT_EQ(only_sheet(store).level, 45u) << "a value the identity lacks stays";
    EXPECT_EQ(only_sheet(store).seen_at, 1'000) << "the same character is not new again";

    // Going to another character and back is what makes the first one newly seen. The same name on
    // two ticks in a row does not.
    source.who.name = "Bo";
    store.update(source, 3'000);
    source.who.name = "Ayla";
    store.update(source, 4'000);
    // Sheets are listed by key, so Ayla stands before Bo whoever was played last.
    auto sheets = store.all();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name, "Ayla");
    EXPECT_EQ(sheets[0].seen_at, 4'000) << "switching back is seen again";
    EXPECT_EQ(sheets[0].level, 45u);
    EXPECT_EQ(sheets[1].name, "Bo");
    EXPECT_EQ(sheets[1].seen_at, 3'000);
    EXPECT_EQ(sheets[1].level, std::nullopt) << "the other character's level stays with it";

    // No name, a blank name and server 0 each mean that nobody is known to be playing. The stats
    // offered are the local entity's own, so only the missing identity keeps them out, and the
    // read count shows that the store stops before fetching them.
    for (auto const& [name, server] : { std::pair<std::optional<std::string>, std::uint16_t> { std::nullopt, 2014 }, { "  ", 2014 }, { "Cy", 0 } }) {
        FakeSource nobody = playing("", server);
        nobody.who.name = name;
        nobody.set_stats({ { 1, 1 } }, false, ME);
        store.update(nobody, 5'000);
        EXPECT_EQ(nobody.stats_reads, 0);
    }
    EXPECT_EQ(store.all(), sheets) << "no name or no server touches nothing";
}

TEST(SheetStore, genus_and_skills_enter_only_the_sheet_of_their_character)
{
    SheetStore store;
    FakeSource source = playing("Ayla");
    // The player is Ayla but the record is Bo's, which can happen when the combat store still
    // holds the genus of the character played before.
    source.set_genus("Bo", genus_of(1));
    store.update(source, 1'000);
    EXPECT_EQ(only_sheet(store).genus, std::nullopt) << "a genus recorded for another name";
    store.update(source, 1'500);
    EXPECT_EQ(source.genus_reads, 1) << "its counter was taken, so it is not fetched again";

    // A new record moves the counter again, so the earlier refusal does not block it. The leading
    // space does not matter to the match.
    source.set_genus(" Ayla", genus_of(2));
    store.update(source, 2'000);
    EXPECT_EQ(only_sheet(store).genus, genus_of(2));
    EXPECT_EQ(only_sheet(store).genus_at, 2'000);

    std::vector<SkillLevel> const levels { { 11'020'000, 5, 3 } };
    std::vector<Specialities> const chosen { { 11'020'000, { { 1, 2 } }, 3 } };
    source.set_skills("Ayla", levels, chosen);
    store.update(source, 3'000);
    // Skill levels and specialities are judged apart: the empty levels are ignored, the new
    // specialities replace the old ones, and that alone moves skills_at to 4000.
    source.set_skills("Ayla", {}, { { 11'020'000, { { 2, 3 } }, 3 } });
    store.update(source, 4'000);
    EXPECT_EQ(only_sheet(store).skills, levels) << "an empty list never wipes";
    EXPECT_EQ(only_sheet(store).specialities, (std::vector<Specialities> { { 11'020'000, { { 2, 3 } }, 3 } }));
    EXPECT_EQ(only_sheet(store).skills_at, 4'000);

    // The counter has moved, but the levels are the ones held and an empty list of specialities is
    // ignored, so the time stays.
    source.set_skills("Ayla", levels, {});
    store.update(source, 5'000);
    EXPECT_EQ(only_sheet(store).skills_at, 4'000) << "equal skills and no specialities bring nothing";
    source.set_skills("Bo", { { 1, 1, 1 } }, {});
    store.update(source, 6'000);
    EXPECT_EQ(only_sheet(store).skills, levels) << "another character's block";
}

TEST(SheetStore, a_new_character_seeds_its_saved_genus)
{
    SheetStore store;
    FakeSource source = playing("Ayla");
    source.set_genus("Ayla", genus_of(4));
    store.update(source, 1'000);

    // A fresh source without any genus stands for the combat store after a restart. The saved
    // sheet is then the only place that still knows it.
    FakeSource after_restart = playing("Ayla");
    SheetStore restarted;
    // The sheets come back from the file; the combat store knows no genus yet.
    test::TempDir folder;
    store.save(folder / "character_sheets.json");
    restarted.load(folder / "character_sheets.json");
    // This is the first tick on which Ayla is the local player for the new store, and that moment
    // hands the saved genus back to the source.
    restarted.update(after_restart, 2'000);
    ASSERT_EQ(after_restart.seeded.size(), 1u);
    EXPECT_EQ(after_restart.seeded[0], (std::pair<std::string, Genus> { "Ayla", genus_of(4) }));
    restarted.update(after_restart, 3'000);
    EXPECT_EQ(after_restart.seeded.size(), 1u) << "only when the character becomes the local player";
}

TEST(SheetStore, stats_of_the_local_entity_fill_the_sheet)
{
    // The first three members are what the source reports, the last three what the sheet must hold
    // afterwards. No stats_at means that no stats have entered yet.
    struct Step {
        StatMap values;
        bool complete;
        std::optional<std::uint32_t> entity;
        StatMap stats;
        StatMap base;
        std::optional<std::int64_t> stats_at;
    };
    // Partial stats merge: {1:10, 2:20} followed by {2:21, 3:30} gives all three with 2 at 21. A
    // complete set replaces instead, so only stat 5 remains, and it is also the one kind that
    // fills the base stats. Being complete does not help stats that name no entity.
    struct Case {
        char const* name;
        std::vector<Step> steps;
    } const cases[] = {
        { "partial changes add and overwrite, never remove",
            { { { { 1, 10 }, { 2, 20 } }, false, ME, { { 1, 10 }, { 2, 20 } }, {}, 1 }, { { { 2, 21 }, { 3, 30 } }, false, ME, { { 1, 10 }, { 2, 21 }, { 3, 30 } }, {}, 2 } } },
        { "a whole sheet of the local entity replaces stats and base stats together",
            { { { { 1, 10 }, { 2, 20 } }, false, ME, { { 1, 10 }, { 2, 20 } }, {}, 1 }, { { { 5, 50 } }, true, ME, { { 5, 50 } }, { { 5, 50 } }, 2 } } },
        { "another entity's stats never enter", { { { { 1, 10 } }, false, ME + 1, {}, {}, std::nullopt } } },
        { "stats that name no entity never enter", { { { { 1, 10 } }, true, std::nullopt, {}, {}, std::nullopt } } },
        { "equal stats move no time", { { { { 1, 10 } }, false, ME, { { 1, 10 } }, {}, 1 }, { { { 1, 10 } }, false, ME, { { 1, 10 } }, {}, 1 } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SheetStore store;
        FakeSource source = playing("Ayla");
        // The source reports these buffs on every tick, also on those where the stats are refused.
        source.buffs = { 3, 9 };
        std::int64_t now = 0;
        for (Step const& step : c.steps) {
            source.set_stats(step.values, step.complete, step.entity);
            // Time runs 1, 2 and so on, so an expected stats_at is the number of the step that
            // last changed the stats. In the last case the second step repeats the first and it
            // stays 1.
            store.update(source, ++now);
            Sheet const& sheet = only_sheet(store);
            EXPECT_EQ(sheet.stats, step.stats);
            EXPECT_EQ(sheet.base_stats, step.base);
            EXPECT_EQ(sheet.stats_at, step.stats_at);
            // Buffs are stored together with accepted stats. When none were accepted, the sheet
            // has no buffs either, although the source offered two.
            std::vector<std::uint32_t> const buffs = step.stats_at ? std::vector<std::uint32_t> { 3, 9 } : std::vector<std::uint32_t> {};
            EXPECT_EQ(sheet.buffs_at_stats, buffs);
        }
    }
}

TEST(SheetStore, only_a_change_is_written)
{
    test::TempDir folder;
    auto const file = folder / "character_sheets.json";
    SheetStore store;
    FakeSource source = playing("Ayla");
    source.who.level = 1;
    store.update(source, 1'000);
    store.save(file);
    auto const listed = store.changed_since(0);
    ASSERT_TRUE(listed);
    auto const generation = listed->generation;
    // With the file gone, any later write would show itself by bringing it back.
    std::filesystem::remove(file);

    store.update(source, 2'000);
    // Another entity's stats move the counter, so the store fetches them once and refuses them.
    // That must not count as a change to the sheet.
    source.set_stats({ { 1, 1 } }, false, ME + 1);
    store.update(source, 3'000);
    store.save(file);
    EXPECT_FALSE(std::filesystem::exists(file)) << "ticks that change nothing write nothing";
    EXPECT_FALSE(store.changed_since(generation));
    EXPECT_EQ(source.stats_reads, 1) << "the stats were fetched once, when their counter moved";
}

TEST(SheetStore, a_failed_write_is_reported_and_tried_again)
{
    test::TempDir folder;
    auto const file = folder / "character_sheets.json";
    std::filesystem::create_directory(file); // in the way of the file
    test::LogCapture log;
    SheetStore store;
    FakeSource source = playing("Ayla");
    source.who.level = 1;
    store.update(source, 1'000);
    store.save(file);
    // Nothing has changed since the first attempt, so the second warning shows that a failed write
    // leaves the sheets marked as unsaved.
    store.save(file);
    EXPECT_EQ(log.count_containing("character sheets: could not write " + file.string()), 2u);
    std::filesystem::remove(file);
    // No tick comes in between; the change still waiting from the failed saves is enough to write
    // the file.
    store.save(file);
    EXPECT_NE(test::read_file(file).find("\"2014:Ayla\""), std::string::npos);
}

TEST(SheetStore, a_file_that_does_not_read_loses_nothing)
{
    // Just the three members a sheet needs; the rest take their defaults. Leaving out seenAt, as
    // Bo does below, makes a sheet unreadable.
    std::string const good = R"({"name":"Ayla","serverId":2014,"seenAt":5})";
    std::string const other = R"({"name":"Cy","serverId":2031,"seenAt":6})";
    struct Case {
        char const* name;
        std::string text;
        std::vector<std::string> kept; // keys read back
        std::string warning;
    } const cases[] = {
        { "not JSON", "{\"2014:Ayla\":", {}, "unreadable: " },
        { "trailing text", "{\"2014:Ayla\":" + good + "} x", {}, "unreadable: " },
        { "not an object", "[]", {}, "unreadable: invalid type: sequence, expected a map at line 1 column 2" },
        { "one bad sheet among good ones", "{\"2014:Ayla\":" + good + ",\"2014:Bo\":{\"name\":\"Bo\",\"serverId\":2014},\"2031:Cy\":" + other + "}",
            { "2014:Ayla", "2031:Cy" }, "unreadable: sheet 2014:Bo: missing field `seenAt` at line 1 column 95" },
        { "a member twice in a sheet", "{\"2014:Ayla\":" + good + ",\"2014:Bo\":{\"name\":\"Bo\",\"name\":\"Bo\",\"serverId\":2014,\"seenAt\":1}}",
            { "2014:Ayla" }, "unreadable: sheet 2014:Bo: duplicate field `name`" },
        { "a wrong type in a sheet", "{\"2014:Bo\":{\"name\":\"Bo\",\"serverId\":\"2014\",\"seenAt\":1}}", {},
            "unreadable: sheet 2014:Bo: invalid type: string \"2014\", expected u16" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        auto const file = folder / "character_sheets.json";
        test::write_file(file, c.text);
        test::LogCapture log;
        SheetStore store;
        // Dee tells the two kinds of failure apart. If the file as a whole does not read, the
        // store keeps what it held, so Dee stays. If only single sheets fail, the readable ones
        // take the place of what was held and Dee is gone.
        FakeSource source = playing("Dee");
        store.update(source, 1); // a sheet held before the load
        store.load(file);
        EXPECT_TRUE(log.contains(Level::Warn, "character sheets: " + file.string() + " " + c.warning)) << testing::PrintToString(log.lines());
        // The copy holds the text exactly as it was found, also when only one sheet in it was bad.
        EXPECT_EQ(test::read_file(folder / "character_sheets.json.bad"), c.text);
        std::vector<std::string> keys;
        for (Sheet const& sheet : store.all())
            keys.push_back(sheet_key(sheet.server_id, sheet.name));
        // An empty list of kept keys has two meanings, and the warning decides. Without "sheet "
        // in it the whole file failed and Dee is expected; with it the file was read but held no
        // good sheet, and the store is empty.
        EXPECT_EQ(keys, c.kept.empty() && c.warning.find("sheet ") == std::string::npos ? std::vector<std::string> { "2014:Dee" } : c.kept);
        // The next change replaces the file; the copy stays.
        source.who.level = 2;
        store.update(source, 2);
        store.save(file);
        EXPECT_NE(test::read_file(file), c.text);
        EXPECT_EQ(test::read_file(folder / "character_sheets.json.bad"), c.text);
    }
}

TEST(SheetStore, documents_write_compactly_in_key_order)
{
    std::map<std::string, Sheet> sheets;
    EXPECT_EQ(write_sheets_document(sheets), "{}");
    // Bo goes in first and Ayla second, yet Ayla is written first, because the map sorts by key
    // and "2014" comes before "2031".
    sheets["2031:Bo"] = Sheet { .name = "Bo", .server_id = 2031, .seen_at = 2 };
    sheets["2014:Ayla"] = Sheet { .name = "Ayla", .server_id = 2014, .seen_at = 1 };
    std::string const text = write_sheets_document(sheets);
    // Position 2 is right behind the opening brace and quote, so this is the first key.
    EXPECT_EQ(text.find("2014:Ayla"), 2u);
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos);
    // White space after the document is accepted, while any other trailing text makes the whole
    // file unreadable, as the test above shows.
    auto read = read_sheets_document(text + " \r\n\t");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->sheets, sheets);
    EXPECT_TRUE(read->unreadable.empty());
    EXPECT_EQ(sheet_key(2014, "\u3000Ayla "), "2014:Ayla") << "ideographic spaces are white space too";
}

}
}

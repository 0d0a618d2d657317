/*
 * Exercises the fight store against a real folder: each store test opens a HistoryStore on its own
 * TempDir, puts fights in through save_fight or straight onto disk with write_fight and
 * write_file, and then checks returned errors, files left behind, the listing, the personal bests
 * and the log. Files written directly go round the store, so a folder can be brought to a chosen
 * state first, and the save_fight that follows is the step under test. The pruning tests depend on
 * fight() being able to hold a personal best, which protects its file, while open_world_fight()
 * cannot.
 */
#include "history/fight_history.h"
#include "json/json.h"

#include "fight_files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace ky::history {
namespace {

using namespace std::string_literals;
using ky::test::LogCapture;
using ky::test::read_file;
using ky::test::TempDir;
using ky::test::write_file;
using test::fight;
using test::open_world_fight;
using test::write_fight;

namespace fs = std::filesystem;

// Counts entries of every kind, folders and links included, without going into subfolders. A
// TempDir that holds nothing but the history folder therefore counts as 1.
std::size_t file_count(fs::path const& folder)
{
    std::size_t count = 0;
    // The entry is needed only to drive the loop; the attribute keeps the compiler from warning
    // that it is unused.
    for ([[maybe_unused]] auto const& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

// Asks about the name itself and not about what it leads to: symlink_status does not follow links,
// so a link whose target is gone still counts as present.
bool present(fs::path const& path)
{
    // With an error_code the call does not throw. A missing path gives not_found, while another
    // failure gives a different type and so reads as present.
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// By this table a text counts when it is exactly "unlimited" in lower case, or digits after at
// most one plus sign whose value is 0, 500, 1000, 2000 or 5000. Everything else, such as 750 or a
// number too large for 64 bits, falls back to 500.
TEST(HistoryLimit, setting_texts)
{
    struct Case {
        char const* name;
        // nullopt is a setting that does not exist, kept apart from one that exists with empty
        // text.
        std::optional<std::string> text;
        // 0 means no limit; the pruning tests below show it keeping every file.
        std::uint64_t limit;
    } const cases[] = {
        { "missing", std::nullopt, 500 },
        { "empty", "", 500 },
        { "unlimited", "unlimited", 0 },
        { "Unlimited", "Unlimited", 500 },
        { "UNLIMITED", "UNLIMITED", 500 },
        { "0", "0", 0 },
        { "00", "00", 0 },
        { "+0", "+0", 0 },
        { "500", "500", 500 },
        { "1000", "1000", 1000 },
        { "+1000", "+1000", 1000 },
        { "2000", "2000", 2000 },
        { "5000", "5000", 5000 },
        { "leading zeros", "0005000", 5000 },
        { "a trailing space", "1000 ", 500 },
        { "a leading space", " 1000", 500 },
        { "-500", "-500", 500 },
        { "750", "750", 500 },
        { "100", "100", 500 },
        { "a lone +", "+", 500 },
        { "a lone -", "-", 500 },
        { "two plus signs", "++1000", 500 },
        { "beyond 64 bits", "18446744073709551616", 500 },
        { "a fraction", "1000.0", 500 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The view borrows the string held in the table, which outlives the call, and it stays
        // empty for the "missing" row.
        std::optional<std::string_view> text;
        if (c.text)
            text = *c.text;
        EXPECT_EQ(fight_history::parse_history_limit(text), c.limit);
    }
}

// A full round trip: opening the store creates the history folder, a save writes one file named
// after the id, and a load gives back an equal record.
TEST(HistoryStore, saves_loads_and_replaces_a_fight_file)
{
    TempDir dir;
    HistoryStore store(dir.path());
    EXPECT_TRUE(fs::is_directory(dir / "history"));
    EXPECT_EQ(store.limit(), 500);

    LogCapture logs;
    auto record = fight("auto_500_1760000000000", 1'760'000'000'000);
    ASSERT_TRUE(store.save_fight(record));
    auto const file = dir / "history" / "auto_500_1760000000000.json";
    EXPECT_EQ(read_file(file), ky::json::to_text(record)) << "compact, in the record's own form";
    EXPECT_TRUE(logs.contains(logging::Level::Info, "Fight saved: auto_500_1760000000000"));

    auto loaded = store.load_fight("auto_500_1760000000000");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, record);

    // The id stays the same, so the second save aims at the same file name.
    record.total_damage = 77;
    ASSERT_TRUE(store.save_fight(record));
    EXPECT_EQ(store.load_fight(record.id)->total_damage, 77) << "a second save replaces the file whole";
    // One entry after two saves: the second made no new file, and no temporary file was left next
    // to it.
    EXPECT_EQ(file_count(dir / "history"), 1u);
}

// Save, load and delete must all refuse such an id with the same message, before anything appears
// on disk.
TEST(HistoryStore, refuses_ids_that_are_no_file_name)
{
    // The last id needs the s suffix: as a plain literal it would end at the NUL and become "a",
    // which is a valid name. In the control byte row the letter z ends the hex escape, since it is
    // no hex digit.
    std::string const ids[] = { "", "../x", "a/b", "c:x", "x.", "CON", "lpt9", "a\x01z", std::string(201, 'a'), "a\0b"s };
    TempDir dir;
    HistoryStore store(dir.path());
    for (auto const& id : ids) {
        SCOPED_TRACE(id);
        auto const expected = "Invalid fight id: " + id;
        auto saved = store.save_fight(fight(id, 1));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), expected);
        auto loaded = store.load_fight(id);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(), expected);
        auto deleted = store.delete_fight(id);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().message(), expected);
    }
    EXPECT_EQ(file_count(dir / "history"), 0u);
    // An id like "../x" would land here, one level above the history folder; the single entry
    // allowed is that folder itself.
    EXPECT_EQ(file_count(dir.path()), 1u) << "nothing beside the history folder either";
    EXPECT_TRUE(store.save_fight(fight(std::string(200, 'a'), 1))) << "200 bytes is still a name";
}

// Both names are valid ids, so the refusal comes from what already occupies the path and shows up
// as a write error, not as an invalid id.
TEST(HistoryStore, a_link_or_a_folder_in_place_of_the_file_is_never_written_through)
{
    TempDir dir;
    HistoryStore store(dir.path());
    write_file(dir / "elsewhere.json", "keep");
    fs::create_symlink(dir / "elsewhere.json", dir / "history" / "linked.json");
    fs::create_directory(dir / "history" / "folder.json");

    for (auto const* id : { "linked", "folder" }) {
        SCOPED_TRACE(id);
        auto saved = store.save_fight(fight(id, 1));
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().message().starts_with("Write error: ")) << saved.error().message();
    }
    // The target's text alone would not prove much, because replacing the link with a regular file
    // also leaves "keep" intact. The next check makes sure that the link is still a link.
    EXPECT_EQ(read_file(dir / "elsewhere.json"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "history" / "linked.json"));
    EXPECT_TRUE(fs::is_directory(dir / "history" / "folder.json"));
}

TEST(HistoryStore, a_save_makes_a_missing_history_folder_again)
{
    TempDir dir;
    HistoryStore store(dir.path());
    // The constructor has already made the folder, so it is removed afterwards to make save_fight
    // create it on its own.
    fs::remove_all(dir / "history");
    ASSERT_TRUE(store.save_fight(fight("f", 1)));
    EXPECT_TRUE(present(dir / "history" / "f.json"));
}

// Bytes that are not UTF-8 fail as a read error, like a missing file or a folder, whereas text
// that can be read but is no single well-formed record fails as a parse error. The empty file
// belongs to the second group.
TEST(HistoryStore, faulty_fight_files_fail_to_load_and_stay_out_of_the_listing)
{
    auto const good = ky::json::to_text(fight("good", 1));
    // The text from the first comma on is kept, and the opening brace and first member before it
    // are swapped for two "id" keys. The UTF-8 row below is spliced the same way.
    auto const repeated = "{\"id\":\"x\",\"id\":\"y\"" + good.substr(good.find(','));
    auto wrong_type = good;
    // 14 is the length of "targetId":500 with its quotes, so exactly that member is replaced and
    // the JSON around it stays valid.
    wrong_type.replace(wrong_type.find("\"targetId\":500"), 14, "\"targetId\":\"500\"");
    auto out_of_range = good;
    // 3,000,000,000 is above 2,147,483,647, the largest signed 32-bit value, though it is still a
    // well-formed JSON number.
    out_of_range.replace(out_of_range.find("\"targetId\":500"), 14, "\"targetId\":3000000000");
    struct Case {
        char const* name;
        std::string text;
        char const* prefix;
    } const cases[] = {
        { "truncated", good.substr(0, good.size() / 2), "Parse error: " },
        { "not UTF-8", "{\"id\":\"\xff\"" + good.substr(good.find(',')), "Read error: " },
        { "a repeated key", repeated, "Parse error: " },
        { "a wrong type", wrong_type, "Parse error: " },
        { "out of range", out_of_range, "Parse error: " },
        { "text after the value", good + " x", "Parse error: " },
        { "a second value", good + good, "Parse error: " },
        { "empty", "", "Parse error: " },
    };
    TempDir dir;
    HistoryStore store(dir.path());
    // Numbers the files bad0, bad1 and so on, and afterwards tells the last loop how many of them
    // to look for.
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = "bad" + std::to_string(n++);
        write_file(dir / "history" / (id + ".json"), c.text);
        auto loaded = store.load_fight(id);
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().message().starts_with(c.prefix)) << loaded.error().message();
    }
    auto missing = store.load_fight("missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Read error: No such file or directory");
    fs::create_directory(dir / "history" / "folder.json");
    EXPECT_TRUE(store.load_fight("folder").error().message().starts_with("Read error: "));

    // The record inside carries the id "good", yet it loads as "spaced": load_fight goes by the
    // file name.
    write_file(dir / "history" / "spaced.json", good + " \t\r\n");
    EXPECT_TRUE(store.load_fight("spaced")) << "white space after the value is allowed";
    EXPECT_EQ(store.list_fights().size(), 1u) << "only the readable file is listed";

    // Over the limit, the faulty files are counted but never removed.
    store.set_limit(1);
    // The folder now holds eleven entries against a limit of 1: eight bad files, folder.json,
    // spaced.json and the new fight.
    ASSERT_TRUE(store.save_fight(fight("new", 2)));
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(present(dir / "history" / ("bad" + std::to_string(i) + ".json")));
}

TEST(HistoryStore, deletes_a_fight_and_the_bests_it_held)
{
    TempDir dir;
    HistoryStore store(dir.path());
    // Both fights are kills of the same target in the same dungeon and share one entry in the
    // bests, where the shorter duration, 30,000 ms against 90,000, holds the fastest slot.
    ASSERT_TRUE(store.save_fight(fight("slow", 1'000, 90'000)));
    ASSERT_TRUE(store.save_fight(fight("quick", 2'000, 30'000)));
    auto bests = store.personal_bests();
    ASSERT_EQ(bests.size(), 1u);
    ASSERT_TRUE(bests[0].fastest);
    EXPECT_EQ(bests[0].fastest->fight_id, "quick");

    LogCapture logs;
    ASSERT_TRUE(store.delete_fight("quick"));
    EXPECT_FALSE(present(dir / "history" / "quick.json"));
    EXPECT_TRUE(logs.contains(logging::Level::Info, "Fight deleted: quick"));
    bests = store.personal_bests();
    ASSERT_EQ(bests.size(), 1u);
    ASSERT_TRUE(bests[0].fastest);
    EXPECT_EQ(bests[0].fastest->fight_id, "slow") << "the remaining fight fills the slot again";
    EXPECT_EQ(store.list_fights().size(), 1u);

    // Taken before the failing delete, so that the comparison at the end shows a failed delete
    // leaving the bests file byte for byte as it was.
    auto const bests_text = read_file(dir / "personal_bests.json");
    auto missing = store.delete_fight("quick");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Delete error: No such file or directory");
    EXPECT_EQ(read_file(dir / "personal_bests.json"), bests_text);
}

// 500 fights in the folder, the oldest of them holding every best; one more save.
TEST(HistoryPruning, the_oldest_unprotected_fight_goes_and_is_archived)
{
    TempDir dir;
    fs::create_directory(dir / "history");
    // Start times run from 1,000 to 1,499, so f0 is the oldest. Its 1,000 ms against 60,000 for
    // the others makes it the fastest kill and protects it.
    for (int i = 0; i < 500; ++i)
        write_fight(dir / "history", fight("f" + std::to_string(i), 1'000 + i, i == 0 ? 1'000 : 60'000));
    HistoryStore store(dir.path());
    LogCapture logs;
    // This makes 501 files against the default limit of 500, so one has to go: f0 is passed over
    // and f1, started at 1,001, is next.
    ASSERT_TRUE(store.save_fight(fight("newest", 9'000)));

    EXPECT_EQ(file_count(dir / "history"), 500u);
    EXPECT_TRUE(present(dir / "history" / "f0.json")) << "it holds the bests";
    EXPECT_FALSE(present(dir / "history" / "f1.json"));
    EXPECT_TRUE(present(dir / "history" / "f2.json"));
    EXPECT_TRUE(present(dir / "history" / "newest.json"));
    EXPECT_TRUE(logs.contains(logging::Level::Info, "Pruned old fight " + (dir / "history" / "f1.json").string()));
    auto bests = store.personal_bests();
    ASSERT_EQ(bests.size(), 1u);
    // The kill of f1 moves into the archived counts when its file goes.
    EXPECT_EQ(bests[0].archived, (Counts { .kills = 1 }));
    EXPECT_EQ(store.list_fights().size(), 500u);
    EXPECT_NE(read_file(dir / "personal_bests.json").find("\"archived\":{\"kills\":1,"), std::string::npos) << "written";
}

// The three files on disk are open-world fights and have no protection, so age alone decides among
// them. In the fourth case n starts at 50 and is the oldest of four, but its 1,000 ms dungeon kill
// is a best, so "a" goes in its place.
TEST(HistoryPruning, limits_and_the_fight_just_saved)
{
    struct Case {
        char const* name;
        std::uint64_t limit;
        combat::FightRecord saved;
        std::vector<std::string> left; // the files left, in name order
    } const cases[] = {
        { "limit 0 keeps everything", 0, open_world_fight("n", 50), { "a", "b", "c", "n" } },
        { "under the limit", 4, open_world_fight("n", 50), { "a", "b", "c", "n" } },
        { "a new oldest fight prunes itself", 3, open_world_fight("n", 50), { "a", "b", "c" } },
        { "unless it has just become a best", 3, fight("n", 50, 1'000), { "b", "c", "n" } },
        { "two over: the two oldest", 2, open_world_fight("n", 500), { "c", "n" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HistoryStore store(dir.path());
        for (auto const& [id, start] : { std::pair { "a", 100 }, { "b", 200 }, { "c", 300 } })
            write_fight(dir / "history", open_world_fight(id, start));
        store.set_limit(c.limit);
        ASSERT_TRUE(store.save_fight(c.saved));
        std::vector<std::string> left;
        for (auto const& entry : fs::directory_iterator(dir / "history"))
            left.push_back(entry.path().stem().string());
        // A directory iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
    }
}

TEST(HistoryPruning, a_failed_removal_still_counts_and_is_not_archived)
{
    TempDir dir;
    HistoryStore store(dir.path());
    // The oldest fight's file records the id "blocked", whose file name a folder
    // holds, so its removal fails.
    write_fight(dir / "history", fight("blocked", 100), "a");
    // The folder has to contain something, since an empty one could simply be removed.
    fs::create_directories(dir / "history" / "blocked.json" / "inside");
    write_fight(dir / "history", fight("b", 200));
    write_fight(dir / "history", fight("c", 300));
    // After the save two entries are over the limit. The oldest candidates are "blocked" at 100,
    // whose removal fails, and "b" at 200, which goes; "c" is not tried as a substitute, so four
    // entries remain.
    store.set_limit(3);
    LogCapture logs;
    // Five entries over a limit of three; the new fight is the fastest, so it is kept.
    ASSERT_TRUE(store.save_fight(fight("d", 400, 1'000)));

    EXPECT_TRUE(present(dir / "history" / "a.json"));
    EXPECT_FALSE(present(dir / "history" / "b.json"));
    EXPECT_TRUE(present(dir / "history" / "c.json")) << "the failed removal took the place of one";
    EXPECT_TRUE(present(dir / "history" / "d.json"));
    // The path in the warning comes from the id in the record, not from a.json, the file that was
    // read.
    EXPECT_TRUE(logs.contains(logging::Level::Warn, "Could not prune " + (dir / "history" / "blocked.json").string() + ": "));
    auto bests = store.personal_bests();
    ASSERT_EQ(bests.size(), 1u);
    EXPECT_EQ(bests[0].archived, (Counts { .kills = 1 })) << "only the removed fight";
}

TEST(HistoryPruning, equal_start_times_go_in_listing_order)
{
    TempDir dir;
    HistoryStore store(dir.path());
    for (auto const* id : { "x2", "x1", "x3" })
        write_fight(dir / "history", open_world_fight(id, 100));
    store.set_limit(3);
    // The order among equal start times is read from the store before the save and not written
    // into the test, so the checks hold whichever of the three is listed first.
    auto listing = store.list_fights();
    ASSERT_EQ(listing.size(), 3u);
    ASSERT_TRUE(store.save_fight(open_world_fight("n", 500)));
    EXPECT_FALSE(present(dir / "history" / (listing[0].id + ".json"))) << "the first of the listing goes";
    EXPECT_TRUE(present(dir / "history" / (listing[1].id + ".json")));
    EXPECT_TRUE(present(dir / "history" / (listing[2].id + ".json")));
}

}
}

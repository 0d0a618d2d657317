/*
 * Runs a HistoryStore on temporary folders and checks both the list it returns and the
 * history-index.json it leaves beside the history folder. A listing can take two shortcuts: the
 * store's own memory while the folder's fingerprint stands, and the index for a file whose size
 * and time still match. To tell a shortcut from a real read, tests alter a file but keep its size
 * and time, so an old boss name in the listing proves that the file was not opened. A second store
 * on the same folder has only the index to go by.
 */
#include "data_files/game_tables.h"
#include "history/fight_history.h"
#include "json/json.h"

#include "fight_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ky::history {
namespace {

using ky::test::read_file;
using ky::test::TempDir;
using ky::test::write_file;
using test::fight;
using test::open_world_fight;
using test::write_fight;

namespace fs = std::filesystem;

// Keeps the order of the listing, so one comparison checks the sorting as well as which fights are
// in it.
std::vector<std::string> ids_of(std::vector<FightSummary> const& summaries)
{
    std::vector<std::string> ids;
    for (auto const& summary : summaries)
        ids.push_back(summary.id);
    return ids;
}

// ASSERT needs a void function, so a failed read is recorded with EXPECT and an empty index is
// returned. Callers assert the number of files before at() where a missing entry would otherwise
// throw.
SummaryIndex index_on_disk(TempDir const& dir)
{
    auto index = ky::json::read_text<SummaryIndex>(read_file(dir / "history-index.json"));
    EXPECT_TRUE(index) << index.error().message();
    return index ? *index : SummaryIndex {};
}

// Gives a file other content of the same size and puts its last-write time back,
// so only a reader of the file could tell.
void change_behind_the_index(fs::path const& file, std::string const& content)
{
    // Has to be taken before the write, which moves the time to now.
    auto const time = fs::last_write_time(file);
    auto old = read_file(file);
    // A failed ASSERT leaves only this helper, not the calling test. The file is still untouched
    // at that point.
    ASSERT_EQ(old.size(), content.size());
    write_file(file, content);
    fs::last_write_time(file, time);
}

// The same record with another boss name of the same length.
std::string renamed_boss(combat::FightRecord record)
{
    record.boss_name = "Stand-in Bozz";
    return ky::json::to_text(record);
}

// An entry counts by its extension alone, which must be exactly .json. Fight.JSON fails on case,
// and .json is a name without an extension, while "..json" has the stem "." and counts. A missing
// folder gives the default fingerprint instead of an error.
TEST(FolderFingerprint, counts_json_entries_and_keeps_the_newest_time)
{
    TempDir dir;
    EXPECT_EQ(fight_history::folder_fingerprint(dir / "missing"), fight_history::FolderFingerprint {});
    for (auto const* name : { "a.json", "b.json", "Fight.JSON", ".json", "notes.txt", "c.json.tmp", "..json" })
        write_file(dir / name, "{}");
    fs::create_directory(dir / "x.json");
    // An hour ahead, so no file written during the test can be as new, however coarse the file
    // system's clock is.
    auto const newest = fs::file_time_type::clock::now() + std::chrono::hours(1);
    fs::last_write_time(dir / "b.json", newest);

    auto fingerprint = fight_history::folder_fingerprint(dir.path());
    EXPECT_EQ(fingerprint.count, 4u) << "a.json, b.json, ..json and the folder x.json";
    EXPECT_EQ(fingerprint.newest, newest);
}

TEST(HistoryListing, lists_readable_fights_newest_first_and_writes_the_index)
{
    TempDir dir;
    HistoryStore store(dir.path());
    write_fight(dir / "history", fight("old", 100));
    write_fight(dir / "history", fight("new", 300));
    write_fight(dir / "history", open_world_fight("mid", 200));
    // A valid record that would come first with 400 if its name were accepted; the same goes for
    // the two other files holding 400.
    write_file(dir / "history" / "Fight.JSON", ky::json::to_text(fight("upper", 400)));
    write_file(dir / "history" / ".json", ky::json::to_text(fight("hidden", 400)));
    fs::create_directory(dir / "history" / "x.json");
    write_file(dir / "history" / "broken.json", "{");
    write_file(dir / "history" / "\xff.json", ky::json::to_text(fight("not-utf8-name", 400)));

    auto listing = store.list_fights();
    EXPECT_EQ(ids_of(listing), (std::vector<std::string> { "new", "mid", "old" }));
    EXPECT_EQ(listing[0], summary_from_record(fight("new", 300), game_tables::boss_data()));

    auto index = index_on_disk(dir);
    EXPECT_EQ(index.version, 4u);
    // An entry that yields no summary is counted by the fingerprint but gets no place in the
    // index: six entries, three summaries.
    ASSERT_EQ(index.files.size(), 3u);
    // old, new, mid, x.json, broken.json and the name that is not UTF-8.
    EXPECT_EQ(fight_history::folder_fingerprint(dir / "history").count, 6u);
    auto const& entry = index.files.at("old");
    EXPECT_EQ(entry.size, fs::file_size(dir / "history" / "old.json"));
    auto const written = fs::last_write_time(dir / "history" / "old.json");
    // The index counts whole milliseconds from the system clock's epoch, so the file clock's time
    // is converted before it is cut to milliseconds.
    auto const written_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch())
                                .count();
    EXPECT_EQ(entry.modified_ms, written_ms);
    EXPECT_EQ(entry.summary.id, "old");
}

TEST(HistoryListing, an_unchanged_folder_answers_from_the_cache)
{
    TempDir dir;
    HistoryStore store(dir.path());
    write_fight(dir / "history", fight("a", 100));
    auto first = store.list_fights();
    // Both files lie outside the history folder, so removing them leaves its fingerprint as it
    // was. A listing that did the full work would bring them back.
    fs::remove(dir / "history-index.json");
    fs::remove(dir / "personal_bests.json");
    change_behind_the_index(dir / "history" / "a.json", renamed_boss(fight("a", 100)));

    EXPECT_EQ(store.list_fights(), first);
    EXPECT_FALSE(fs::exists(dir / "history-index.json")) << "the index is not written";
    EXPECT_FALSE(fs::exists(dir / "personal_bests.json")) << "the bests are not offered the list";
}

TEST(HistoryListing, reuses_the_summary_of_a_file_whose_size_and_time_are_unchanged)
{
    TempDir dir;
    {
        // The inner scope ends the first store, so the second one can know these fights only
        // through the index on disk.
        HistoryStore first(dir.path());
        write_fight(dir / "history", fight("a", 100));
        write_fight(dir / "history", fight("b", 200));
        ASSERT_EQ(first.list_fights().size(), 2u);
    }
    change_behind_the_index(dir / "history" / "a.json", renamed_boss(fight("a", 100)));
    auto const index_before = read_file(dir / "history-index.json");

    HistoryStore second(dir.path());
    auto listing = second.list_fights();
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[1].boss_name, "Stand-in Boss") << "the file was not read again";
    EXPECT_EQ(read_file(dir / "history-index.json"), index_before) << "nothing changed, nothing written";

    // A save: only the new file is parsed, and the index gains it.
    ASSERT_TRUE(second.save_fight(fight("c", 300)));
    // The third file changes the fingerprint, so the folder is gone through again. Matching is
    // done per file: a still shows its old boss name although the listing was rebuilt.
    listing = second.list_fights();
    EXPECT_EQ(ids_of(listing), (std::vector<std::string> { "c", "b", "a" }));
    EXPECT_EQ(listing[2].boss_name, "Stand-in Boss");
    EXPECT_EQ(index_on_disk(dir).files.size(), 3u);
}

TEST(HistoryListing, a_bad_or_old_index_is_rebuilt)
{
    // Well-formed text that differs from a current index in its version. Its entry names the fight
    // zzz, so a summary taken over from it would show in the listing.
    auto version_three = [] {
        SummaryIndex index;
        index.version = 3;
        index.files["a"] = { 1, 1, summary_from_record(fight("zzz", 1), game_tables::boss_data()) };
        return ky::json::to_text(index);
    };
    struct Case {
        char const* name;
        std::string text;
    } const cases[] = {
        { "version 3", version_three() },
        { "not JSON", "{\"version\":4," },
        { "a repeated key", "{\"version\":4,\"version\":4,\"files\":{}}" },
        { "a summary without bossName", "{\"version\":4,\"files\":{\"a\":{\"size\":1,\"modified_ms\":1,\"summary\":{\"id\":\"a\"}}}}" },
        { "text after it", "{\"version\":4,\"files\":{}} x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir / "history");
        write_fight(dir / "history", fight("a", 100));
        // The index is in place before the store is made, so the first listing has to deal with
        // it. In each case the result is the same as with no index: the fight is read from its
        // file and a version 4 index replaces the text.
        write_file(dir / "history-index.json", c.text);
        HistoryStore store(dir.path());
        auto listing = store.list_fights();
        ASSERT_EQ(listing.size(), 1u);
        EXPECT_EQ(listing[0].id, "a");
        auto index = index_on_disk(dir);
        EXPECT_EQ(index.version, 4u);
        ASSERT_EQ(index.files.size(), 1u);
        EXPECT_EQ(index.files.at("a").summary.id, "a");
    }
}

TEST(HistoryListing, files_gone_from_the_folder_leave_the_index)
{
    TempDir dir;
    HistoryStore store(dir.path());
    write_fight(dir / "history", fight("a", 100));
    write_fight(dir / "history", fight("b", 200));
    ASSERT_EQ(store.list_fights().size(), 2u);

    fs::remove(dir / "history" / "a.json");
    EXPECT_EQ(ids_of(store.list_fights()), (std::vector<std::string> { "b" }));
    EXPECT_EQ(index_on_disk(dir).files.count("a"), 0u);

    // A missing folder counts as an empty one, so the listing is empty and the last entry, b,
    // leaves the index as well.
    fs::remove_all(dir / "history");
    EXPECT_TRUE(store.list_fights().empty());
    EXPECT_TRUE(index_on_disk(dir).files.empty()) << "an index without files is written";
}

TEST(HistoryListing, the_written_index_reads_back_as_the_same_summaries)
{
    TempDir dir;
    HistoryStore store(dir.path());
    auto record = fight("a", 100);
    // The summary key for this damage is written only when there is a value, so the round trip
    // covers it here.
    record.world_boss_observed_damage = 5;
    write_fight(dir / "history", record);
    write_fight(dir / "history", open_world_fight("b", 200));
    auto listing = store.list_fights();
    auto index = index_on_disk(dir);
    ASSERT_EQ(index.files.size(), 2u);
    EXPECT_EQ(index.files.at("a").summary, listing[1]);
    EXPECT_EQ(index.files.at("b").summary, listing[0]);
}

}
}

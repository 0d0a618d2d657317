/*
 * Checks the small JSON record kept beside each fight's slice and the upkeep of the slices folder.
 * parse_state turns text into a ShareState and falls back to the defaults for text it cannot
 * accept; state_text writes the record in a fixed order. update_state reads a fight's file,
 * applies a change and writes it back. collect_status, prune_orphan_slices and delete_fight_files
 * work on the folder, where pruning depends on which fights the history still holds. Each test
 * works in a temporary data folder of its own.
 */
#include "share/share_state.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ky::share {
namespace {

namespace fs = std::filesystem;

// These six keys are written even when nothing is set. The keys refused, claimSwept and awaitsWipe
// appear just when they hold something.
constexpr char const* DEFAULTS = R"({"uploaderActorId":null,"url":null,"visibility":null,"autoAttempts":0,"retryAtMs":0,"gaveUp":false})";

TEST(ShareStateText, reads_leniently_and_writes_back_in_its_order)
{
    struct Case {
        char const* what;
        std::string text;
        std::string written; // the record written back
    };
    // A single bad field costs the whole record, not just that field, and a repeated key is bad
    // even if both values agree. The numbers mark the limits: -2147483648 and 4294967295 are kept,
    // while 2147483648 is one too many for the actor id and -1 is too small for the count.
    Case const cases[] = {
        { "an empty object", "{}", DEFAULTS },
        { "every field, unknown keys ignored, blanks around",
            R"(  {"awaitsWipe":true,"claimSwept":true,"refused":"no","gaveUp":true,"retryAtMs":-5,"autoAttempts":4294967295,"visibility":"unlisted","url":"https://x/1","uploaderActorId":-2147483648,"other":[1,{"a":2}]}
)",
            R"({"uploaderActorId":-2147483648,"url":"https://x/1","visibility":"unlisted","autoAttempts":4294967295,"retryAtMs":-5,"gaveUp":true,"refused":"no","claimSwept":true,"awaitsWipe":true})" },
        { "nulls where the record allows none", R"({"uploaderActorId":null,"url":null,"visibility":null,"refused":null})", DEFAULTS },
        { "false flags and no refusal leave their keys out", R"({"claimSwept":false,"awaitsWipe":false,"uploaderActorId":7})",
            R"({"uploaderActorId":7,"url":null,"visibility":null,"autoAttempts":0,"retryAtMs":0,"gaveUp":false})" },
        { "a key twice", R"({"uploaderActorId":7,"uploaderActorId":7})", DEFAULTS },
        { "the value null", "null", DEFAULTS },
        { "an array of the fields", R"([7,"https://x/1"])", DEFAULTS },
        { "a number out of range", R"({"uploaderActorId":2147483648})", DEFAULTS },
        { "a negative count", R"({"autoAttempts":-1})", DEFAULTS },
        { "a wrong type", R"({"gaveUp":"yes"})", DEFAULTS },
        { "text after the object", R"({"uploaderActorId":7} x)", DEFAULTS },
        { "not JSON", "{\"uploaderActorId\":7", DEFAULTS },
        { "empty", "", DEFAULTS },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(state_text(parse_state(c.text)), c.written);
    }
}

// What a slices folder holds at the start of a case.
struct Planted {
    std::string name;
    std::string content; // a file's text; "/" makes a folder
};

// Pruning must tell a fight that is gone from a question that failed; the two kinds of history
// produce one each.
enum class History {
    Folder, // history/ holds the listed fights
    PlainFile, // history is a file: asking for a fight file fails with ENOTDIR
};

std::set<std::string> names_in(fs::path const& folder)
{
    std::set<std::string> names;
    std::error_code error;
    // With an error code given, a folder that cannot be opened yields an empty set and no
    // exception.
    for (auto const& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// The three steps run one after another on the same folder, so what deletion finds is what pruning
// left. The status is taken first and still shows fights that are about to be pruned.
TEST(SlicesFolder, status_pruning_and_deletion)
{
    std::string const url_state = R"({"url":"https://share/1"})";
    struct Case {
        char const* what;
        std::vector<Planted> slices;
        History history;
        std::vector<std::string> saved_fights;
        std::string status;
        std::set<std::string> after_pruning;
        std::string deleted; // the fight then deleted
        std::set<std::string> after_deleting;
    };
    // A folder called f3.json shows up in the status as a fight without slice or url, but neither
    // pruning nor deletion touches it. The file .json has no id before its ending and is not
    // listed at all. Deleting f2 leaves f1's state alone, and a history that cannot be asked stops
    // pruning but not an explicit deletion.
    Case const cases[] = {
        { "a slice and its state beside a saved fight", { { "f1.kyes.gz", "z" }, { "f1.json", url_state } }, History::Folder, { "f1" },
            R"({"f1":{"hasSlice":true,"url":"https://share/1"}})", { "f1.kyes.gz", "f1.json" }, "f1", {} },
        { "a slice without a state file", { { "f1.kyes.gz", "z" } }, History::Folder, { "f1" }, R"({"f1":{"hasSlice":true,"url":null}})", { "f1.kyes.gz" }, "f1", {} },
        { "a state file without a slice", { { "f1.json", url_state } }, History::Folder, { "f1" }, R"({"f1":{"hasSlice":false,"url":"https://share/1"}})", { "f1.json" },
            "f2", { "f1.json" } },
        { "the fight's file gone: both go", { { "f1.kyes.gz", "z" }, { "f1.json", url_state }, { "f2.kyes.gz", "z" } }, History::Folder, { "f2" },
            R"({"f1":{"hasSlice":true,"url":"https://share/1"},"f2":{"hasSlice":true,"url":null}})", { "f2.kyes.gz" }, "f2", {} },
        { "other files and a folder named like a state stay", { { "notes.txt", "n" }, { "f3.json", "/" }, { ".json", "{}" } }, History::Folder, {},
            R"({"f3":{"hasSlice":false,"url":null}})", { "notes.txt", "f3.json", ".json" }, "f3", { "notes.txt", "f3.json", ".json" } },
        { "a history that cannot be asked keeps every slice", { { "f1.kyes.gz", "z" }, { "f1.json", url_state } }, History::PlainFile, {},
            R"({"f1":{"hasSlice":true,"url":"https://share/1"}})", { "f1.kyes.gz", "f1.json" }, "f1", {} },
        { "an invalid state reads as none", { { "f1.json", R"({"url":"a","url":"b"})" } }, History::Folder, { "f1" }, R"({"f1":{"hasSlice":false,"url":null}})",
            { "f1.json" }, "f1", {} },
        { "a fight whose slice was never written", {}, History::Folder, { "f1" }, "{}", {}, "f1", {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir data;
        fs::create_directories(data / "slices");
        for (auto const& planted : c.slices) {
            if (planted.content == "/")
                fs::create_directory(data / "slices" / planted.name);
            else
                test::write_file(data / "slices" / planted.name, planted.content);
        }
        if (c.history == History::PlainFile) {
            // With a plain file in its place, looking up history/f1.json gives an error other than
            // "not found". Taking that for a missing fight would delete slices whose fights may
            // still be saved.
            test::write_file(data / "history", "not a folder");
        } else {
            fs::create_directories(data / "history");
            for (auto const& id : c.saved_fights)
                test::write_file(data / "history" / (id + ".json"), "{}");
        }

        EXPECT_EQ(ky::json::to_text(collect_status(data.path())), c.status);
        prune_orphan_slices(data.path());
        EXPECT_EQ(names_in(data / "slices"), c.after_pruning);
        delete_fight_files(data.path(), c.deleted);
        EXPECT_EQ(names_in(data / "slices"), c.after_deleting);
    }
}

// None of the three calls may fail on a missing folder, or create it in passing.
TEST(SlicesFolder, a_missing_folder_has_no_status_and_nothing_to_prune)
{
    test::TempDir data;
    EXPECT_EQ(ky::json::to_text(collect_status(data.path())), "{}");
    prune_orphan_slices(data.path());
    delete_fight_files(data.path(), "f1");
    EXPECT_FALSE(fs::exists(data / "slices"));
}

TEST(SlicesFolder, an_id_the_history_refuses_names_no_file)
{
    test::TempDir data;
    fs::create_directories(data / "slices");
    // This is where "../kept" would lead from the slices folder. The file holds a valid state, so
    // a read that escaped would return its url and a deletion that escaped would remove it.
    test::write_file(data / "kept.json", R"({"url":"https://share/1"})");
    // A way out of the folder, a separator, an empty id, the parent folder itself, and a device
    // name reserved on Windows.
    for (char const* id : { "../kept", "a/b", "", "..", "con" }) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(state_path(data.path(), id));
        EXPECT_FALSE(slice_path(data.path(), id));
        EXPECT_EQ(read_state(data.path(), id), ShareState {});
        // Without a path there is nowhere to write: the change is dropped, and the slices folder
        // must still be empty at the end.
        update_state(data.path(), id, [](ShareState& state) { state.uploader_actor_id = 1; });
        delete_fight_files(data.path(), id);
    }
    EXPECT_TRUE(fs::exists(data / "kept.json"));
    EXPECT_TRUE(names_in(data / "slices").empty());
}

TEST(ShareStateUpdate, an_invalid_file_gives_the_defaults_plus_the_change)
{
    test::TempDir data;
    fs::create_directories(data / "slices");
    // The repeated key makes the text invalid, so its gaveUp is lost and the change is applied to
    // a fresh record.
    test::write_file(data / "slices" / "f1.json", R"({"gaveUp":true,"gaveUp":true})");
    update_state(data.path(), "f1", [](ShareState& state) { state.uploader_actor_id = 12; });
    EXPECT_EQ(test::read_file(data / "slices" / "f1.json"), R"({"uploaderActorId":12,"url":null,"visibility":null,"autoAttempts":0,"retryAtMs":0,"gaveUp":false})");
}

// An update reads the file, changes the record and writes it back. If two threads could read the
// same count, both would write the same next number and one step would be lost; 4 threads with 20
// updates each must end at exactly 80. No file exists at first, so counting starts from the
// default 0.
TEST(ShareStateUpdate, updates_of_one_fight_from_many_threads_never_lose_one)
{
    test::TempDir data;
    fs::create_directories(data / "slices");
    constexpr int THREADS = 4;
    constexpr int EACH = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < EACH; ++i)
                update_state(data.path(), "f1", [](ShareState& state) { ++state.auto_attempts; });
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(read_state(data.path(), "f1").auto_attempts, static_cast<std::uint32_t>(THREADS * EACH));
}

}
}

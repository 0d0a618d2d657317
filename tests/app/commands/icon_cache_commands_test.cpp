/*
 * Tests the two commands that read and write cached icons, and the functions beneath them that
 * store an entry on disk. The fixture points the application data folder at a temporary one, runs
 * a handler through the harness and inspects the shared outcome, then compares the answer with
 * what lies on disk. The gate count of the pool shows whether a call got as far as a job. The last
 * tests start this same test binary as a child process that writes entries until it is killed, and
 * check that every entry left behind is whole.
 */
#include "app/commands/icon_cache_commands.h"

#include "support/child_process.h"
#include "support/command_harness.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace ky::app::commands {
namespace {

using blocking::Gate;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace std::string_literals;

class IconCacheCommands : public testing::Test {
protected:
    // Registers the state before any handler runs; a job that finds no state fails the call, as
    // the test without this fixture shows.
    void SetUp() override { harness.manage_state()->app_data_dir = folder.path(); }

    // The call holds a share of the outcome, so the result can still be read after the local call
    // object is gone.
    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), char const* name, json args)
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.call(name, std::move(args), outcome);
        handler(call);
        return outcome;
    }

    // Takes the success value, so null covers a miss as well as a refused key; tests that expect a
    // failure use run() and error().
    json read(std::string const& key) { return run(read_cached_icon, "read_cached_icon", { { "key", key } })->value(); }
    json write(std::string const& key, std::string const& data) { return run(write_cached_icon, "write_cached_icon", { { "key", key }, { "data", data } })->value(); }

    // The fixture never creates this folder, so its existence tells that a write got through.
    std::filesystem::path cache() const { return folder / "icon_cache"; }

    // Declared before the harness and so destroyed after it: the folder outlives everything that
    // may still use it.
    test::TempDir folder;
    test::CommandHarness harness;
};

TEST_F(IconCacheCommands, an_entry_round_trips_and_is_never_replaced)
{
    EXPECT_EQ(read("1.png"), json());
    EXPECT_FALSE(std::filesystem::exists(cache())) << "a read made the folder";

    // A write answers null whether it stored something or not, so the file itself has to be
    // checked.
    EXPECT_EQ(write("1.png", "iVBORw0KGgo="), json());
    EXPECT_EQ(test::read_file(cache() / "1.png"), "iVBORw0KGgo=");
    EXPECT_EQ(read("1.png"), "iVBORw0KGgo=");
    // Another name on a file system that tells case apart.
    EXPECT_EQ(read("1.PNG"), json());

    // The second write is answered like the first, but the old data stays.
    EXPECT_EQ(write("1.png", "AAAA"), json());
    EXPECT_EQ(read("1.png"), "iVBORw0KGgo=");

    // Empty data is an entry: it reads as "", not as null.
    EXPECT_EQ(write(".png", ""), json());
    EXPECT_EQ(read(".png"), "");

    // Non-ASCII data is kept byte for byte.
    EXPECT_EQ(write("2.png", "\xEA\xB2\x80\xEC\x84\xB1"), json());
    // Two characters of three bytes each: the file must hold exactly these six bytes.
    EXPECT_EQ(test::read_file(cache() / "2.png"), "\xEA\xB2\x80\xEC\x84\xB1");

    // Five reads and four writes. The read that found nothing and the write that replaced nothing
    // count too, since both need the disk to find that out.
    EXPECT_EQ(harness.pool.gated(Gate::Icon), 9u);
    // Only the entries: no temporary file stays behind.
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(cache()))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified. After sorting, ".png" comes first because '.' is below '1'
    // in byte order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { ".png", "1.png", "2.png" }));
}

// A refused key gets the same null as a miss, so only the gate count and the untouched disk prove
// the refusal.
TEST_F(IconCacheCommands, refused_keys_answer_null_without_touching_the_disk)
{
    struct Case {
        char const* name;
        // A std::string because one key contains a NUL; a plain C string would end there and test
        // the key "a" instead.
        std::string key;
    } const cases[] = {
        { "up a folder", "../x.png" },
        { "a sub-folder", "a/b.png" },
        { "a drive", "c:x.png" },
        { "a backslash", "a\\b.png" },
        { "a trailing dot", "x.png." },
        { "a trailing space", "x.png " },
        { "CON", "CON" },
        { "con.png", "con.png" },
        { "Com1.png", "Com1.png" },
        { "LPT9", "LPT9" },
        { "empty", "" },
        { "NUL character", "a\0b.png"s },
        { "a control character", "a\x01.png" },
        { "a line feed", "a\n.png" },
        { "201 bytes", std::string(197, 'k') + ".png" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write(c.key, "data"), json());
        EXPECT_EQ(read(c.key), json());
    }
    EXPECT_EQ(harness.pool.gated(Gate::Icon), 0u);
    EXPECT_FALSE(std::filesystem::exists(cache()));
    // Nothing escaped the cache folder either.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    // Joined to the cache folder, "../x.png" would land in the application data folder, which the
    // check above covers; joined to the data folder itself, it would land here.
    EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path() / "x.png"));
}

TEST_F(IconCacheCommands, keys_at_the_edges_of_the_rule_are_accepted)
{
    // Each key sits just inside a rule tested above: COM10 has one digit more than the refused
    // Com1, the space is inside the name and not at its end, and 196 + 4 bytes make 200 where 201
    // are refused.
    for (std::string key : { "COM10.png"s, "CONX.png"s, ".png"s, std::string(196, 'k') + ".png", "a b.png"s, "\xEA\xB2\x80.png"s }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(write(key, "v:" + key), json());
        EXPECT_EQ(read(key), "v:" + key);
    }
}

// Puts things under valid names that a read must not return, then shows that a write treats each
// name as taken.
TEST_F(IconCacheCommands, unreadable_entries_read_as_null_and_stay)
{
    std::filesystem::create_directories(cache());
    // 0xE9 opens a three-byte UTF-8 sequence, but nothing follows it, so the text is invalid.
    test::write_file(cache() / "latin1.png", "caf\xE9");
    test::write_file(folder / "secret", "outside");
    // Following this link would answer "outside", the content of a file beyond the cache folder.
    std::filesystem::create_symlink(folder / "secret", cache() / "link.png");
    // A write that followed this link would create the missing file, which the last check rules
    // out.
    std::filesystem::create_symlink(folder / "missing", cache() / "dangling.png");
    std::filesystem::create_directory(cache() / "folder.png");
    // Opening a pipe for reading normally blocks until a writer appears, so a read that opened it
    // that way would hang the test.
    ASSERT_EQ(::mkfifo((cache() / "pipe.png").c_str(), 0600), 0);

    struct Case {
        char const* name;
        char const* key;
    } const cases[] = {
        { "not UTF-8", "latin1.png" },
        { "a link", "link.png" },
        { "a dangling link", "dangling.png" },
        { "a folder", "folder.png" },
        { "a pipe with no writer", "pipe.png" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.key), json());
        // Whatever is there keeps its name: a write leaves it alone.
        EXPECT_EQ(write(c.key, "new"), json());
        EXPECT_EQ(read(c.key), json());
    }
    EXPECT_EQ(test::read_file(cache() / "latin1.png"), "caf\xE9");
    EXPECT_EQ(test::read_file(folder / "secret"), "outside");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// The failure to create the folder is not reported: the write still answers null, and the file in
// the way keeps its content.
TEST_F(IconCacheCommands, a_cache_folder_that_cannot_be_made_leaves_nothing)
{
    // A file where the folder should be.
    test::write_file(cache(), "not a folder");
    EXPECT_EQ(write("1.png", "data"), json());
    EXPECT_EQ(read("1.png"), json());
    EXPECT_EQ(test::read_file(cache()), "not a folder");
}

// Unlike a refused key, a missing or mistyped argument fails the call with an error.
TEST_F(IconCacheCommands, argument_errors_come_before_any_job)
{
    auto invalid = [](char const* command, char const* key, std::string reason) {
        return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
    };
    struct Case {
        char const* name;
        void (*handler)(Call&);
        char const* command;
        json args;
        std::string error;
    } const cases[] = {
        { "read without a key", read_cached_icon, "read_cached_icon", json::object(),
            invalid("read_cached_icon", "key", "command read_cached_icon missing required key key") },
        { "read with a number", read_cached_icon, "read_cached_icon", { { "key", 1 } }, invalid("read_cached_icon", "key", "invalid type: integer `1`, expected a string") },
        { "write without a key", write_cached_icon, "write_cached_icon", { { "data", "x" } },
            invalid("write_cached_icon", "key", "command write_cached_icon missing required key key") },
        { "write without data", write_cached_icon, "write_cached_icon", { { "key", "1.png" } },
            invalid("write_cached_icon", "data", "command write_cached_icon missing required key data") },
        { "write with null data", write_cached_icon, "write_cached_icon", { { "key", "1.png" }, { "data", nullptr } },
            invalid("write_cached_icon", "data", "invalid type: null, expected a string") },
        { "the key is read first", write_cached_icon, "write_cached_icon", { { "key", false }, { "data", 5 } },
            invalid("write_cached_icon", "key", "invalid type: boolean `false`, expected a string") },
    };
    // In the last case both arguments are wrong and the error names only the key, which pins the
    // order of the checks.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.handler, c.command, c.args)->error(), c.error);
    }
    EXPECT_EQ(harness.pool.gated(Gate::Icon), 0u);
    EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST(IconCacheCommandsBeforeSetup, a_job_without_the_state_fails_the_call)
{
    // Uses a bare harness because the fixture would register the state.
    test::CommandHarness harness;
    struct Case {
        char const* name;
        void (*handler)(Call&);
    } const cases[] = { { "read_cached_icon", read_cached_icon }, { "write_cached_icon", write_cached_icon } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.call(c.name, { { "key", "1.png" }, { "data", "x" } }, outcome);
        c.handler(call);
        EXPECT_EQ(outcome->error(), "job failed: the application state is not registered yet");
    }
}

// The entry a writer child stores under `key`: long enough that a write takes
// several system calls, and telling by its content which key it belongs to.
std::string entry_data(std::string const& key)
{
    std::string data = key + ":";
    // Appends whole chunks of 44 characters, so the result is 98,304 bytes or up to 43 more. It
    // depends on the key alone, which lets the parent rebuild it from a file name.
    while (data.size() < 96 * 1024)
        data += "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9h";
    return data;
}

constexpr char const* WRITER_FOLDER_VARIABLE = "KY_ICON_CACHE_WRITER_FOLDER";

// The child of the test below: writes new entries into the given
// application-data folder until it is killed. Runs only when started so.
TEST(IconCacheWriterChild, DISABLED_writes_entries_until_killed)
{
    char const* folder = std::getenv(WRITER_FOLDER_VARIABLE);
    // Without this check, running the disabled tests by hand would enter the endless loop below.
    if (folder == nullptr)
        GTEST_SKIP() << "runs only as the child of killed_writers_leave_no_partial_entry";
    // The process id keeps the keys of different rounds apart, which matters because an existing
    // entry is never replaced, and lets the parent recognise this child's files.
    std::string prefix = std::to_string(::getpid()) + "-";
    for (std::uint64_t n = 0;; ++n) {
        std::string key = prefix + std::to_string(n) + ".png";
        write_icon_cache_entry(folder, key, entry_data(key));
    }
}

TEST(IconCacheWriter, killed_writers_leave_no_partial_entry)
{
    test::TempDir folder;
    auto cache = folder / "icon_cache";
    // The path of the running test binary, which the child executes again.
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    std::size_t entries_seen = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // The shell receives the binary as $0 and the folder as $1, so neither path needs
        // escaping. exec replaces the shell and keeps its process id, so the id known here is the
        // one in the child's keys and the one to kill.
        auto child = test::ChildProcess::start("/bin/sh",
            { "-c", std::string(WRITER_FOLDER_VARIABLE) + "=\"$1\" exec \"$0\" --gtest_filter=IconCacheWriterChild.* --gtest_also_run_disabled_tests", self.string(),
                folder.path().string() });
        ASSERT_TRUE(child);
        auto written = [&] {
            std::error_code error;
            std::size_t count = 0;
            // With the error code, a folder that does not exist yet counts as zero entries and
            // does not throw. The dash keeps process 12 from matching the files of process 123.
            for (auto const& entry : std::filesystem::directory_iterator(cache, error))
                count += entry.path().filename().string().starts_with(std::to_string(child->pid()) + "-") ? 1 : 0;
            return count;
        };
        // Once the child writes, kill it at moments spread over the phases of a write.
        ASSERT_TRUE(test::eventually([&] { return written() >= 2; }, 30s));
        // Waits from 300 microseconds in the first round to 8,800 in the last. SIGKILL cannot be
        // caught, so the writer gets no chance to tidy up.
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 1'700 * round));
        ::kill(child->pid(), SIGKILL);
        child->stop();

        for (auto const& entry : std::filesystem::directory_iterator(cache)) {
            std::string name = entry.path().filename().string();
            if (!name.ends_with(".png"))
                continue; // a temporary file the kill left; never read as an entry
            SCOPED_TRACE(name);
            ++entries_seen;
            auto text = read_icon_cache_entry(folder.path(), name);
            ASSERT_TRUE(text);
            // Compared inside EXPECT_TRUE so that a failure prints the size and not two texts of
            // about 96 KiB.
            EXPECT_TRUE(*text == entry_data(name)) << "a partial or mixed entry of " << text->size() << " bytes";
        }
    }
    // Six rounds with two entries each are the floor; it keeps the test from passing without
    // having checked anything. The rounds share one folder, so older entries are checked and
    // counted again.
    EXPECT_GE(entries_seen, 12u);
}

}
}

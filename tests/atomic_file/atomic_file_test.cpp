/*
 * Tests atomic_file on real files: write_atomic, which replaces a file as a whole, and
 * write_atomic_at, which does so in a folder held by its descriptor. Each test works in its own
 * temporary folder and compares content, and many also compare the folder's listing, where a
 * forgotten temporary file would show up. Refused targets are checked by their error and by the
 * warning in the log. The last two tests put the promise under stress, first with several threads
 * writing one target and then with a child process killed in the middle of its writes.
 */
#include "atomic_file/atomic_file.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ky {
namespace {

using test::LogCapture;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> folder_entries(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no particular order, so the names are sorted to make the lists
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(std::filesystem::path const& path)
{
    // lstat looks at the path itself and does not follow a link. The mask 07777 cuts off the file
    // type and leaves the permission bits with setuid, setgid and sticky; a failed call is
    // reported and yields 0.
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

TEST(AtomicFile, creates_a_missing_file_and_leaves_no_temporary)
{
    TempDir dir;
    LogCapture log;
    ASSERT_TRUE(atomic_file::write_atomic(dir / "settings.json", "{}"));
    EXPECT_EQ(read_file(dir / "settings.json"), "{}");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string> { "settings.json" });
    // A successful write is silent, so any record here is an unexpected warning.
    EXPECT_TRUE(log.records().empty());
}

TEST(AtomicFile, replaces_content_and_keeps_the_mode)
{
    TempDir dir;
    auto target = dir / "history.json";
    // The old text is longer than the new one, so writing over it in place without shortening the
    // file would leave a visible tail.
    write_file(target, "old content that is longer than the new one");
    // 0640 is neither the 0600 of a typical temporary file nor the 0644 of a new file under umask
    // 022, so the check fails if the mode is not carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(atomic_file::write_atomic(target, "new"));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string> { "history.json" });
}

TEST(AtomicFile, refuses_targets_it_must_not_replace)
{
    struct Case {
        char const* name;
        std::function<std::filesystem::path(TempDir&)> make_target;
        char const* error;
    };
    Case const cases[] = {
        { "read-only file",
            [](TempDir& dir) {
                auto path = dir / "ro.json";
                // Written before the mode drops to 0444, after which an ordinary user could no
                // longer open the file for writing.
                write_file(path, "keep me");
                ::chmod(path.c_str(), 0444);
                return path;
            },
            "target is read-only" },
        { "symbolic link",
            [](TempDir& dir) {
                write_file(dir / "real.json", "keep me");
                std::filesystem::create_symlink(dir / "real.json", dir / "link.json");
                return dir / "link.json";
            },
            "target is not a regular file" },
        { "dangling symbolic link",
            [](TempDir& dir) {
                // A check that follows links would take this target for a missing file and create
                // it. The link itself has to be looked at, and nowhere.json must not appear.
                std::filesystem::create_symlink(dir / "nowhere.json", dir / "dangling.json");
                return dir / "dangling.json";
            },
            "target is not a regular file" },
        { "folder",
            [](TempDir& dir) {
                std::filesystem::create_directory(dir / "folder.json");
                return dir / "folder.json";
            },
            "target is not a regular file" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto target = c.make_target(dir);
        // Taken after the case has set up its files, so the later comparison shows both a leftover
        // temporary and a vanished target.
        auto before = folder_entries(dir.path());
        LogCapture log;
        auto result = atomic_file::write_atomic(target, "replacement");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
        EXPECT_TRUE(log.contains(logging::Level::Warn, fmt::format("Could not atomically write {}: {}", target.string(), c.error)));
        EXPECT_EQ(folder_entries(dir.path()), before);
        // The files exist in some of the cases only, hence the tests for existence. For the
        // symbolic link it is the file behind it that must keep its content.
        if (std::filesystem::exists(dir / "ro.json"))
            EXPECT_EQ(read_file(dir / "ro.json"), "keep me");
        if (std::filesystem::exists(dir / "real.json"))
            EXPECT_EQ(read_file(dir / "real.json"), "keep me");
        EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.json"));
    }
}

TEST(AtomicFile, path_without_a_file_name_is_refused)
{
    TempDir dir;
    // Appending an empty path adds a trailing separator, which leaves a path whose file name is
    // empty.
    auto result = atomic_file::write_atomic(dir.path() / "", "x");
    ASSERT_FALSE(result);
    // The folder itself is what the path names, so it is refused as not a regular file
    // or for lacking a name; either way nothing is written.
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

TEST(AtomicFile, missing_folder_fails_and_reports)
{
    TempDir dir;
    LogCapture log;
    auto result = atomic_file::write_atomic(dir / "absent" / "file.json", "x");
    ASSERT_FALSE(result);
    // A missing parent folder is not created; the system's own error code reaches the caller.
    EXPECT_EQ(result.error().code(), ENOENT);
    EXPECT_EQ(log.messages(logging::Level::Warn).size(), 1u);
}

// A folder held by its descriptor stays the folder written to, even when its
// path is swapped for a link meanwhile; names that would leave it are refused.
TEST(AtomicFile, a_folder_held_open_is_written_whatever_its_path_now_names)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "held");
    std::filesystem::create_directory(dir / "elsewhere");
    // O_PATH gives a handle that merely marks the folder's place in the file system, which is
    // enough for calls relative to it. It follows the folder itself and not its name.
    int folder = ::open((dir / "held").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::filesystem::rename(dir / "held", dir / "moved");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "held");

    // The path passed along now leads to "elsewhere", while the descriptor still means the folder
    // renamed to "moved". The file landing in "moved" shows that the descriptor decides.
    ASSERT_TRUE(atomic_file::write_atomic_at(folder, dir / "held", "value.json", "new"));
    EXPECT_EQ(read_file(dir / "moved" / "value.json"), "new");
    EXPECT_EQ(folder_entries(dir / "moved"), std::vector<std::string> { "value.json" });
    EXPECT_TRUE(folder_entries(dir / "elsewhere").empty());

    // An empty name, the two dot names and names with a slash share one error. The slash is
    // refused even in "a/b", which would not lead out of the folder.
    for (std::string_view name : { "", ".", "..", "../elsewhere/x.json", "a/b" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(atomic_file::write_atomic_at(folder, dir / "held", name, "x").error().message(), "no file name");
    }
    EXPECT_EQ(folder_entries(dir / "moved"), std::vector<std::string> { "value.json" });
    EXPECT_TRUE(folder_entries(dir / "elsewhere").empty());
    ::close(folder);
}

TEST(AtomicFile, temporary_names_carry_process_and_counter)
{
    EXPECT_EQ(atomic_file::temporary_name("settings.json", 4312, 0), "settings.json.4312.0.tmp");
    // The counter is the largest 64-bit value, 2^64 - 1, which must be printed unsigned and in
    // full. The process number keeps two processes apart, the counter two writes within one
    // process.
    EXPECT_EQ(atomic_file::temporary_name("a", 1, 18446744073709551615ull), "a.1.18446744073709551615.tmp");
}

TEST(AtomicFile, transient_rename_errors)
{
    // EINTR and EBUSY can pass by themselves, so a rename may be tried again. A missing
    // permission, a missing file or a different file system would fail the same way the next time.
    EXPECT_TRUE(atomic_file::is_transient_rename_error(EINTR));
    EXPECT_TRUE(atomic_file::is_transient_rename_error(EBUSY));
    EXPECT_FALSE(atomic_file::is_transient_rename_error(EACCES));
    EXPECT_FALSE(atomic_file::is_transient_rename_error(ENOENT));
    EXPECT_FALSE(atomic_file::is_transient_rename_error(EXDEV));
}

TEST(AtomicFile, concurrent_writers_of_one_target_never_mix)
{
    TempDir dir;
    auto target = dir / "shared.json";
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer) {
        writers.emplace_back([&, writer] {
            // Each writer fills its 4096 bytes with one letter of its own, from 'a' to 'd', so a
            // mixture of two writers shows as a second letter in the file.
            std::string content(4096, static_cast<char>('a' + writer));
            for (int round = 0; round < 20; ++round)
                EXPECT_TRUE(atomic_file::write_atomic(target, content));
        });
    }
    for (auto& thread : writers)
        thread.join();
    // Read after all 80 writes are done. Which writer came last is open, so the content is
    // compared with its own first letter and not with a fixed one.
    auto content = read_file(target);
    ASSERT_EQ(content.size(), 4096u);
    EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string> { "shared.json" });
}

// A process killed at any moment of a replacement leaves either the whole old
// or the whole new content, never a mix or an empty file.
TEST(AtomicFile, killed_writer_leaves_old_or_new_content)
{
    TempDir dir;
    auto target = dir / "fight.json";
    // 256 KiB make a write long enough for a kill to land inside it. Both contents have the same
    // length, so the size check holds whichever of them survives.
    std::size_t const size = 256 * 1024;
    std::string const first(size, 'A');
    std::string const second(size, 'B');
    ASSERT_TRUE(atomic_file::write_atomic(target, first));

    // The wait before the kill grows by 397 microseconds a round, from 500 in round 0 to 15983 in
    // round 39.
    for (int round = 0; round < 40; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child loops until it is killed and so never returns into the test runner. It
            // begins with second, because i is 0, and then alternates, which makes every write
            // change the content.
            for (std::uint64_t i = 0;; ++i)
                (void)atomic_file::write_atomic(target, i % 2 ? first : second);
        }
        // Spread the kills over the phases of a write: creating, writing, syncing, renaming.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 397 * round));
        ::kill(child, SIGKILL);
        // Waiting for the child both clears it from the process table and makes sure it is gone
        // before the file is read.
        int status = 0;
        ::waitpid(child, &status, 0);

        // The folder's listing is not compared here, since a writer killed before its rename can
        // leave its temporary file behind.
        auto content = read_file(target);
        SCOPED_TRACE(round);
        ASSERT_EQ(content.size(), size);
        EXPECT_TRUE(content == first || content == second);
    }
}

}
}

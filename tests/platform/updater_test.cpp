/*
 * Tests the path of an update package on a real file system: choosing its name and extension,
 * preparing a private folder, creating the file, checking its digest and starting the helper, and
 * later sweeping away old downloads. Temporary folders hold real files, links and modes, because
 * most of the rules concern what the system finds at a path. The helper itself is not started; a
 * recorder takes the argument vector instead. Cases that need a foreign owner run only as root.
 */
#include "platform/updater.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace ky::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The digest covers the eleven bytes alone. A line break added to the content would change it, so
// the packages below are written without one.
constexpr char const GOOD_DIGEST[] = "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9"; // "hello world"

TEST(Updater, package_extension_by_the_exact_end_of_the_name)
{
    // The comparison respects case, so .EXE is refused, and it looks at the very end, so a query
    // such as ?x=1 after .deb is refused too. The compound .pkg.tar.zst must come back whole, not
    // as .zst. A bare .deb has nothing in front of its extension and does not count as a package.
    struct Case {
        char const* name;
        char const* extension; // null: refused
    } const cases[] = {
        { "https://example.org/Solvey_x64-setup.exe", ".exe" },
        { "https://example.org/solvey-1.2.3-package.pkg.tar.zst", ".pkg.tar.zst" },
        { "https://example.org/kyrdane-dps-meter_1.2.3_amd64.deb", ".deb" },
        { "setup.msi", ".msi" },
        { "meter.rpm", ".rpm" },
        { "https://example.org/setup.EXE", nullptr },
        { "https://example.org/setup.zip", nullptr },
        { "https://example.org/meter.deb?x=1", nullptr },
        { ".deb", nullptr },
        { "", nullptr },
    };
    for (auto const& c : cases) {
        auto extension = package_extension(c.name);
        // A null extension selects the refusal branch, where the message is compared in full
        // because all refusals share it.
        if (c.extension) {
            ASSERT_TRUE(extension) << c.name;
            EXPECT_EQ(*extension, c.extension) << c.name;
        } else {
            ASSERT_FALSE(extension) << c.name;
            EXPECT_EQ(extension.error().message(), "not a package the meter installs") << c.name;
        }
    }
}

TEST(Updater, download_names_are_random_and_ours)
{
    test::TempDir folder;
    // A set drops duplicates, so a size of 8 after eight rounds proves that all names differ. With
    // 16 hexadecimal digits a chance repeat is too unlikely to make the test flaky.
    std::set<fs::path> names;
    for (int i = 0; i < 8; ++i) {
        auto path = download_path_in(folder.path(), "https://example.org/kyrdane-dps-meter_1.2.3_amd64.deb");
        ASSERT_TRUE(path);
        EXPECT_EQ(path->parent_path(), folder.path());
        EXPECT_TRUE(std::regex_match(path->filename().string(), std::regex("kyrdane-update-[0-9a-f]{16}\\.deb"))) << *path;
        names.insert(*path);
    }
    EXPECT_EQ(names.size(), 8u);
}

TEST(Updater, downloads_folder_is_private_and_never_a_link)
{
    test::TempDir root;
    auto const folder = root / "cache" / "com.solvey.dpsmeter" / "updates";
    // The parents don't exist yet, so this call has to create them as well. Both the folder and
    // its direct parent are then expected to be closed to others.
    ASSERT_TRUE(prepare_downloads_folder(folder));
    struct stat status { };
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    // The mask keeps the permission bits together with set-user-id, set-group-id and sticky, and
    // drops the file type that st_mode also holds. An extra special bit would therefore fail the
    // comparison.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(folder.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // A folder opened to others is narrowed again.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(prepare_downloads_folder(folder));
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // A link in the folder's place is refused and what it points to untouched.
    auto const elsewhere = root / "elsewhere";
    fs::create_directory(elsewhere);
    // The mode is set outright because create_directory is subject to the umask; the check at the
    // end needs a known starting value.
    fs::permissions(elsewhere, fs::perms(0755));
    auto const linked = root / "linked" / "com.solvey.dpsmeter" / "updates";
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(elsewhere, linked);
    auto refused = prepare_downloads_folder(linked);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("not a folder"), std::string::npos) << refused.error().message();
    // Had the link been followed and its target narrowed, the mode would now read 0700 instead of
    // 0755.
    ASSERT_EQ(::stat(elsewhere.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);

    // A file in the way is refused too.
    auto const blocked = root / "blocked" / "com.solvey.dpsmeter" / "updates";
    fs::create_directories(blocked.parent_path());
    test::write_file(blocked, "x");
    EXPECT_FALSE(prepare_downloads_folder(blocked));
}

TEST(Updater, downloads_folder_of_another_user_is_refused)
{
    // Only root may give a folder away, so for other users the case is reported as skipped, not
    // passed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    test::TempDir root;
    auto const folder = root / "com.solvey.dpsmeter" / "updates";
    fs::create_directories(folder);
    // The test runs as user 0 here, so 65534 stands for somebody else. Just the last folder
    // changes hands; its parent still belongs to the caller.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    auto refused = prepare_downloads_folder(folder);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("another user"), std::string::npos);
}

TEST(Updater, download_file_is_new_private_and_follows_nothing)
{
    test::TempDir folder;
    auto const path = folder / "kyrdane-update-0123456789abcdef.deb";
    auto created = create_download_file(path);
    ASSERT_TRUE(created);
    struct stat status { };
    // The mode is read through the returned descriptor, which ties the check to the file that was
    // opened and not to whatever the path names.
    ASSERT_EQ(::fstat(created->get(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Nothing already there is replaced or followed.
    EXPECT_FALSE(create_download_file(path));
    auto const target = folder / "target";
    test::write_file(target, "kept");
    auto const link = folder / "kyrdane-update-fedcba9876543210.deb";
    fs::create_symlink(target, link);
    // The link leads to an existing file. Following it would open the target, and truncating would
    // lose its content, which is why the content is read back afterwards.
    EXPECT_FALSE(create_download_file(link));
    EXPECT_EQ(test::read_file(target), "kept");
}

// Stands in for the real start of the helper: it keeps each argument vector and reports success,
// so a failure of launch_installer comes from that function's own checks. The callback holds a
// pointer to this object, so the object must outlive the Installer and must not be moved while one
// is in use.
struct Started {
    std::vector<std::vector<std::string>> runs;
    Installer installer()
    {
        return { .helper = "/opt/helper/solvey-dps-update", .start = [this](std::vector<std::string> const& argv) -> Result<void> {
                    runs.push_back(argv);
                    return {};
                } };
    }
};

TEST(Updater, launch_installer_starts_the_helper_only_for_the_checked_file)
{
    test::TempDir folder;
    auto const package = folder / "kyrdane-update-0123456789abcdef.deb";
    test::write_file(package, "hello world");
    // The helper is told which process to wait for, and that is the caller, here the test program
    // itself.
    std::string const pid = std::to_string(::getpid());

    // Upper case and surrounding blanks are tolerated on the way in, but the helper's
    // parse_arguments refuses an upper-case digest, so the vector must carry the plain lower-case
    // form. A digest one digit short is treated as a mismatch, while one made of blanks counts as
    // absent and gets its own message.
    struct Case {
        char const* name;
        char const* expected;
        char const* error; // null: started
    } const cases[] = {
        { "the digest as written", GOOD_DIGEST, nullptr },
        { "upper case with a line break", "B94D27B9934D3E08A52E52D7DA7DABFAC484EFE37A5380EE9088F7ACE2EFCDE9\n", nullptr },
        { "another file's digest", "a94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9", "the update package changed after it was checked" },
        { "a digest cut short", "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde", "the update package changed after it was checked" },
        { "no digest", "  ", "the update manifest has no checksum for this package" },
    };
    for (auto const& c : cases) {
        // A fresh recorder for each row keeps the count of runs from carrying over.
        Started started;
        auto launched = launch_installer(package, c.expected, started.installer());
        if (!c.error) {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // asked of a successful result.
            ASSERT_TRUE(launched) << c.name << ": " << launched.error().message();
            ASSERT_EQ(started.runs.size(), 1u) << c.name;
            EXPECT_EQ(started.runs[0], (std::vector<std::string> { "/opt/helper/solvey-dps-update", package.string(), GOOD_DIGEST, pid })) << c.name;
        } else {
            ASSERT_FALSE(launched) << c.name;
            EXPECT_EQ(launched.error().message(), c.error) << c.name;
            EXPECT_TRUE(started.runs.empty()) << c.name;
        }
    }
}

TEST(Updater, launch_installer_refuses_a_link_and_a_missing_file)
{
    test::TempDir folder;
    auto const real = folder / "real.deb";
    // The content matches GOOD_DIGEST, so the refusal of the link below can't be put down to a
    // wrong digest.
    test::write_file(real, "hello world");
    auto const link = folder / "kyrdane-update-0123456789abcdef.deb";
    fs::create_symlink(real, link);
    for (auto const& path : { link, folder / "kyrdane-update-missing.deb" }) {
        Started started;
        EXPECT_FALSE(launch_installer(path, GOOD_DIGEST, started.installer())) << path;
        EXPECT_TRUE(started.runs.empty()) << path;
    }
}

TEST(Updater, start_detached_needs_a_full_path_and_reports_a_missing_program)
{
    // A bare name would need a search through PATH, and an empty vector names no program; both are
    // refused.
    EXPECT_FALSE(start_detached({ "solvey-dps-update" }));
    EXPECT_FALSE(start_detached({}));
    // The path is absolute but nothing is there. Although the program is to run detached, its
    // failure to start has to reach the caller, with the path in the message.
    auto missing = start_detached({ "/nonexistent/solvey-dps-update" });
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("/nonexistent/solvey-dps-update"), std::string::npos);
}

// Sets the access and modification times of an entry. The time is split into whole seconds and the
// nanoseconds left over, for example 1.5 s into 1 and 500000000. Moments before 1970 would leave a
// negative remainder, which utimensat does not accept. A failed assertion returns from this
// function only; the calling test goes on.
void age(fs::path const& path, std::chrono::system_clock::time_point when)
{
    auto const since = when.time_since_epoch();
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec times[2] {};
    times[0].tv_sec = times[1].tv_sec = seconds.count();
    times[0].tv_nsec = times[1].tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
    // Without AT_SYMLINK_NOFOLLOW the times of a link's target would change and the link itself
    // would stay new.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The sweep on a real folder: every entry is named as ours and most are old, yet
// only our own regular files of more than a day go.
TEST(Updater, sweep_removes_only_our_old_regular_files)
{
    test::TempDir root;
    auto const folder = root / "updates";
    fs::create_directory(folder);
    // One fixed moment serves for ageing the files and for the sweep, so the row of exactly 24
    // hours does not drift past the limit while the test runs.
    auto const now = std::chrono::system_clock::now();
    auto const old_target = root / "old-target";
    test::write_file(old_target, "not ours");
    // The link's target is old as well, so its age would not protect it if the sweep followed the
    // link.
    age(old_target, now - 48h);

    // The ages close in on the limit: 23 and exactly 24 hours stay, 25 hours goes. A time in the
    // future stays too, and so does a 25 hour old file whose name starts with a capital K, since
    // the prefix is compared by case.
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> make;
        bool removed;
        bool needs_root;
    } const cases[] = {
        { "kyrdane-update-0000000000000023.deb", [&](fs::path const& p) { test::write_file(p, "x"), age(p, now - 23h); }, false, false },
        { "kyrdane-update-0000000000000025.deb", [&](fs::path const& p) { test::write_file(p, "x"), age(p, now - 25h); }, true, false },
        { "kyrdane-update-000000000000day0.deb", [&](fs::path const& p) { test::write_file(p, "x"), age(p, now - 24h); }, false, false },
        { "kyrdane-update-00000000000future.deb", [&](fs::path const& p) { test::write_file(p, "x"), age(p, now + 48h); }, false, false },
        { "Kyrdane-update-0000000000000025.deb", [&](fs::path const& p) { test::write_file(p, "x"), age(p, now - 25h); }, false, false },
        { "kyrdane-update-folder", [&](fs::path const& p) { fs::create_directory(p), age(p, now - 48h); }, false, false },
        { "kyrdane-update-link.deb",
            [&](fs::path const& p) {
                fs::create_symlink(old_target, p);
                age(p, now - 48h);
            },
            false, false },
        { "kyrdane-update-others.deb",
            [&](fs::path const& p) {
                test::write_file(p, "x");
                age(p, now - 48h);
                // Changing the owner comes last and leaves the modification time alone, so the
                // file is still 48 hours old and its owner is what keeps it.
                ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
            },
            false, true },
    };
    bool const root_user = ::geteuid() == 0;
    for (auto const& c : cases)
        if (!c.needs_root || root_user)
            c.make(folder / c.name);
    // A file inside a folder of our name is never looked at.
    test::write_file(folder / "kyrdane-update-folder" / "kyrdane-update-inside.deb", "x");
    // The inner file has the right name and is old enough, so it survives only because the sweep
    // does not go down into folders.
    age(folder / "kyrdane-update-folder" / "kyrdane-update-inside.deb", now - 48h);

    auto const swept = remove_old_downloads(folder, now);
    // A single entry in the result also shows that the files left alone are not reported.
    ASSERT_EQ(swept.size(), 1u);
    EXPECT_EQ(swept[0].path, folder / "kyrdane-update-0000000000000025.deb");
    EXPECT_FALSE(swept[0].error);
    for (auto const& c : cases) {
        // A row that was never created would look removed and fail the comparison, so the
        // condition has to match the one used when the entries were made.
        if (c.needs_root && !root_user)
            continue;
        // symlink_status looks at the link itself; a plain exists would answer for its target.
        EXPECT_EQ(!fs::exists(fs::symlink_status(folder / c.name)), c.removed) << c.name;
    }
    EXPECT_TRUE(fs::exists(old_target));
    EXPECT_TRUE(fs::exists(folder / "kyrdane-update-folder" / "kyrdane-update-inside.deb"));
}

TEST(Updater, sweep_of_a_missing_or_linked_folder_does_nothing)
{
    test::TempDir root;
    // A missing folder gives an empty list, the same answer as a folder with nothing to remove.
    EXPECT_TRUE(remove_old_downloads(root / "missing", std::chrono::system_clock::now()).empty());
    auto const real = root / "real";
    fs::create_directory(real);
    test::write_file(real / "kyrdane-update-0000000000000025.deb", "x");
    // By name and age this file matches the one removed in the test above, so its survival shows
    // that the linked folder was not entered.
    age(real / "kyrdane-update-0000000000000025.deb", std::chrono::system_clock::now() - 48h);
    fs::create_directory_symlink(real, root / "linked");
    EXPECT_TRUE(remove_old_downloads(root / "linked", std::chrono::system_clock::now()).empty());
    EXPECT_TRUE(fs::exists(real / "kyrdane-update-0000000000000025.deb"));
}

TEST(Updater, file_sha256_reads_the_whole_file_in_blocks)
{
    test::TempDir folder;
    auto const path = folder / "big";
    // Over two blocks, so that the block loop's joins are covered.
    std::string content(VERIFY_BLOCK_SIZE * 2 + 17, 'a');
    test::write_file(path, content);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    platform::UniqueFd file(fd);
    auto digest = file_sha256(file.get());
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, "c5e33faedb41ecc23507197af1d853212ff36641279638ebc1288c90f417404f");
}

}
}

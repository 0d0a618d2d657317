/*
 * Builds a small folder tree in a temporary directory and checks what FolderFiles lets a caller
 * open and read beneath one plugin folder. The fixture writes the shared tree, open_clock opens
 * its `clock` folder, and the tests then read names relative to that folder under a byte cap.
 * Links, a FIFO and oversized files are added by the tests that need them. A refused read comes
 * back as an error whose message or errno code some tests pin exactly. Creating the files and
 * opening the folder can go in either order, except where a test swaps a file after the opening.
 */
#include "plugins/host/folder_files.h"

#include "support/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace ky::plugins {
namespace {

namespace fs = std::filesystem;

std::string text_of(std::vector<std::uint8_t> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Two plugin folders side by side, so that the victim's files lie one ".." away.
class FolderFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // create_directories also makes missing parents, so this one call gives both `clock` and
        // `clock/sub`.
        fs::create_directories(m_root / "clock" / "sub");
        fs::create_directories(m_root / "victim");
        test::write_file(m_root / "clock" / "index.html", "<p>clock</p>");
        test::write_file(m_root / "clock" / "sub" / "app.js", "run()");
        test::write_file(m_root / "victim" / "secret.js", "secret");
    }

    FolderFiles open_clock() const
    {
        auto files = FolderFiles::open(m_root / "clock");
        // ASSERT_TRUE can only be used in a function returning void, hence EXPECT_TRUE in this
        // one.
        EXPECT_TRUE(files.has_value());
        return std::move(*files);
    }

    test::TempDir m_root;
};

TEST_F(FolderFilesTest, reads_files_beneath_the_folder_and_links_that_stay_inside)
{
    // A relative link target is resolved from the folder that holds the link, so this one leads to
    // `clock/sub/app.js` and stays inside.
    fs::create_symlink("sub/app.js", m_root / "clock" / "inner-link.js");
    auto files = open_clock();
    struct Case {
        char const* name;
        char const* expected;
    } const cases[] = {
        { "index.html", "<p>clock</p>" },
        { "sub/app.js", "run()" },
        { "./sub//app.js", "run()" },
        { "inner-link.js", "run()" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = files.read(c.name, SERVED_FILE_CAP);
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
        EXPECT_EQ(text_of(*bytes), c.expected);
    }
}

TEST_F(FolderFilesTest, refuses_every_way_out_of_the_folder)
{
    // The four links leave by different routes: an absolute target, a relative one that climbs, a
    // folder link in the middle of a path, and `/proc/self/root`, which the kernel follows
    // straight to the process's root directory.
    fs::create_symlink("/etc/hostname", m_root / "clock" / "hostname");
    fs::create_symlink("../victim/secret.js", m_root / "clock" / "victim.js");
    fs::create_symlink(m_root / "victim", m_root / "clock" / "victim-folder");
    fs::create_symlink("/proc/self/root/etc/hostname", m_root / "clock" / "magic");
    auto files = open_clock();
    // The second name starts out inside: `sub` goes down one level, the first `..` returns to
    // `clock` and the second leaves it, so looking at the start of a name is not enough.
    char const* const names[] = {
        "../victim/secret.js",
        "sub/../../victim/secret.js",
        "/etc/hostname",
        "hostname",
        "victim.js",
        "victim-folder/secret.js",
        "magic",
    };
    for (auto const* name : names) {
        SCOPED_TRACE(name);
        auto bytes = files.read(name, SERVED_FILE_CAP);
        EXPECT_FALSE(bytes.has_value());
        // is_regular_file must refuse the same names as read, or it would tell a caller which
        // files exist outside the folder.
        EXPECT_FALSE(files.is_regular_file(name));
    }
}

TEST_F(FolderFilesTest, a_link_leading_out_is_named_as_such)
{
    fs::create_symlink("../victim/secret.js", m_root / "clock" / "victim.js");
    auto bytes = open_clock().read("victim.js", SERVED_FILE_CAP);
    ASSERT_FALSE(bytes.has_value());
    // The message separates this refusal from a plain missing file, which would also leave the
    // result without a value.
    EXPECT_EQ(bytes.error().message(), "the path leads outside the plugin folder");
}

TEST_F(FolderFilesTest, a_link_swapped_after_the_folder_opened_is_judged_when_read)
{
    // The folder is opened while `app.js` is still an ordinary file. A check made only at opening
    // would let the later link through.
    auto files = open_clock();
    fs::remove(m_root / "clock" / "sub" / "app.js");
    fs::create_symlink("/etc/hostname", m_root / "clock" / "sub" / "app.js");
    EXPECT_FALSE(files.read("sub/app.js", SERVED_FILE_CAP).has_value());
}

TEST_F(FolderFilesTest, refuses_a_fifo_without_waiting_for_a_writer)
{
    // A plain open of a FIFO for reading blocks until something opens it for writing. Nothing does
    // so here, so a blocking open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((m_root / "clock" / "app.js").c_str(), 0600), 0);
    auto files = open_clock();
    auto bytes = files.read("app.js", SERVED_FILE_CAP);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().message(), "not a regular file");
    EXPECT_FALSE(files.is_regular_file("app.js"));
}

TEST_F(FolderFilesTest, refuses_folders_missing_files_and_nul_bytes)
{
    auto files = open_clock();
    EXPECT_FALSE(files.read("sub", SERVED_FILE_CAP).has_value());
    EXPECT_FALSE(files.read("", SERVED_FILE_CAP).has_value());
    EXPECT_FALSE(files.is_regular_file("sub"));
    auto missing = files.read("none.js", SERVED_FILE_CAP);
    ASSERT_FALSE(missing.has_value());
    // The errno value survives in the error, so a caller can tell a missing file from other
    // refusals.
    EXPECT_EQ(missing.error().code(), ENOENT);
    // The explicit length keeps the NUL in the name: 10 characters, the NUL and 4 more make 15.
    // Cut at the NUL, the name would be `index.html`, which exists and would be read.
    EXPECT_FALSE(files.read(std::string_view("index.html\0.png", 15), SERVED_FILE_CAP).has_value());
    EXPECT_TRUE(files.is_regular_file("index.html"));
}

TEST_F(FolderFilesTest, a_file_over_the_cap_is_refused_and_one_at_the_cap_is_read)
{
    fs::resize_file(fs::path(m_root / "clock" / "index.html"), 0);
    test::write_file(m_root / "clock" / "manifest.json", std::string(MANIFEST_CAP, ' '));
    {
        // resize_file needs an existing file, so an empty one is created first and then extended
        // to one byte over the cap without writing its content from here.
        std::FILE* big = std::fopen((m_root / "clock" / "big.png").c_str(), "w");
        ASSERT_NE(big, nullptr);
        std::fclose(big);
        fs::resize_file(m_root / "clock" / "big.png", SERVED_FILE_CAP + 1);
    }
    auto files = open_clock();
    auto at_cap = files.read("manifest.json", MANIFEST_CAP);
    ASSERT_TRUE(at_cap.has_value());
    EXPECT_EQ(at_cap->size(), MANIFEST_CAP);
    // The same file is read with a cap one byte lower. The message gives the cap that was passed,
    // 1048576 - 1 = 1048575, not the size of the file.
    auto over_manifest = files.read("manifest.json", MANIFEST_CAP - 1);
    ASSERT_FALSE(over_manifest.has_value());
    EXPECT_EQ(over_manifest.error().message(), "larger than 1048575 bytes");
    auto over = files.read("big.png", SERVED_FILE_CAP);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message(), "larger than 33554432 bytes");
    // An empty file is a successful read of no bytes, not an error.
    auto empty = files.read("index.html", SERVED_FILE_CAP);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST_F(FolderFilesTest, a_missing_folder_does_not_open)
{
    EXPECT_FALSE(FolderFiles::open(m_root / "none").has_value());
    EXPECT_FALSE(FolderFiles::open(m_root / "clock" / "index.html").has_value());
}

}
}

/*
 * Checks where the tray icon's image is stored and under what conditions. Each test works in its
 * own temporary folder: icon_folder() is given an optional runtime folder and a fallback, and its
 * answer is compared by path and by the mode bits on disk. Places it must refuse are tried through
 * the fallback argument, with no runtime folder given. write_icon() is checked by reading the file
 * back byte for byte.
 */
#include "tray/icon_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ky::tray {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type but keeps setuid, setgid and sticky, so a stray special bit also fails a
// comparison with 0700.
unsigned mode_of(fs::path const& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(IconFile, the_icon_goes_into_a_private_folder_of_the_runtime_folder_or_else_the_fallback)
{
    test::TempDir root;
    fs::create_directory(root / "runtime");
    fs::create_directories(root / "wide" / "com.solvey.dpsmeter");
    // Starts at 0777, so this case passes only if icon_folder() narrows a folder that already
    // exists.
    fs::permissions(root / "wide" / "com.solvey.dpsmeter", fs::perms::all);
    struct Case {
        char const* name;
        std::optional<std::string> runtime;
        fs::path expected;
    };
    Case const cases[] = {
        { "runtime folder", (root / "runtime").string(), root / "runtime" / "com.solvey.dpsmeter" },
        { "existing folder narrowed to 0700", (root / "wide").string(), root / "wide" / "com.solvey.dpsmeter" },
        { "no runtime folder", std::nullopt, root / "fallback" },
        { "a relative runtime folder", "runtime", root / "fallback" },
        { "a runtime folder that is not there", (root / "gone").string(), root / "fallback" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = icon_folder(c.runtime, root / "fallback");
        ASSERT_TRUE(folder) << folder.error().message();
        EXPECT_EQ(*folder, c.expected);
        EXPECT_EQ(mode_of(*folder), 0700u);
        // Makes the next fallback case create the folder anew. After a runtime folder case there
        // is nothing to remove, and fs::remove then just returns false.
        fs::remove(root / "fallback");
    }
}

TEST(IconFile, a_link_or_a_file_in_the_folders_place_is_refused)
{
    test::TempDir root;
    fs::create_directory(root / "elsewhere");
    // Mode 0750 differs from 0700, so a mode change made through the link would show in the last
    // check.
    fs::permissions(root / "elsewhere", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::create_directory_symlink(root / "elsewhere", root / "linked");
    test::write_file(root / "plain", "not a folder");
    for (auto const* name : { "linked", "plain" }) {
        SCOPED_TRACE(name);
        auto folder = icon_folder(std::nullopt, root / name);
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error().message(), (root / name).string() + " is not a private folder of this user");
    }
    EXPECT_EQ(mode_of(root / "elsewhere"), 0750u) << "the link's target keeps its mode";
}

TEST(IconFile, the_image_is_written_under_the_icon_id_and_replaces_an_older_one)
{
    test::TempDir folder;
    test::write_file(folder / "kyrdane-tray.png", "older image");
    std::vector<std::uint8_t> const png { 0x89, 'P', 'N', 'G', 0, 1, 2 };
    auto path = write_icon(folder.path(), "kyrdane-tray", png);
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, folder / "kyrdane-tray.png");
    // The length 7 is needed because the bytes hold a NUL: without it the string would end after
    // "PNG".
    EXPECT_EQ(test::read_file(*path), std::string("\x89PNG\0\1\2", 7));
}

}
}

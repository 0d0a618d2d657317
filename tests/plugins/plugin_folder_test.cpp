/*
 * Tests reading a plugin folder from disk and listing the installed ones. The refusal test builds
 * one faulty folder per case, reads it with read_plugin_folder and compares the whole error text,
 * which also pins the order in which the rules are checked. A second test loads a folder that sits
 * exactly on the limits, and the last one checks which directory entries count as plugin folders.
 * All folders live under a temporary directory owned by the test.
 */
#include "plugins/host/plugin_folder.h"

#include "support/plugin_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace ky::plugins {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Names run from d0 to d(count - 1), matching permissions_for(count), so equal counts give each
// decoder its permission and a lower count leaves the last ones without.
json decoders(std::size_t count)
{
    auto list = json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(test::hit_decoder("d" + std::to_string(i)));
    return list;
}

json permissions_for(std::size_t count)
{
    auto list = json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back("decoder:d" + std::to_string(i));
    return list;
}

// Each folder breaks one rule; the first rule broken is its refusal.
TEST(PluginFolder, refuses_a_folder_with_the_first_rule_it_breaks)
{
    test::TempDir root;
    // A readable manifest beside the case folders, used as the target of the link that leads out.
    test::write_file(root / "outside.json", test::plugin_manifest("outside").dump());
    // Limits are tested one step past the edge: an id of 41 characters where 40 load, 33 decoders
    // where 32 load, and apiVersion 0 and 3 around a highest version of 2. In the size case the
    // description alone fills 1048576 bytes, so the JSON around it takes the file over the limit.
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> build;
        std::string error;
    } const cases[] = {
        { "no manifest", [](fs::path const& folder) { fs::create_directories(folder); }, "no manifest.json: No such file or directory" },
        { "a FIFO as manifest",
            [](fs::path const& folder) {
                fs::create_directories(folder);
                // A plain blocking open of a FIFO waits for a writer, so a reader that did not
                // look at the file type first could hang here instead of failing. ASSERT_EQ leaves
                // only this lambda; the loop below still goes on to read the folder.
                ASSERT_EQ(mkfifo((folder / "manifest.json").c_str(), 0600), 0);
            },
            "no manifest.json: not a regular file" },
        { "a link out as manifest",
            [&](fs::path const& folder) {
                fs::create_directories(folder);
                fs::create_symlink(root / "outside.json", folder / "manifest.json");
            },
            "no manifest.json: the path leads outside the plugin folder" },
        { "over 1 MiB",
            [](fs::path const& folder) { test::write_plugin_folder(folder, test::plugin_manifest("big", { { "description", std::string(1048576, 'x') } }).dump()); },
            "manifest.json: larger than 1048576 bytes" },
        { "not UTF-8", [](fs::path const& folder) { test::write_plugin_folder(folder, "{\"id\":\"\xff\"}"); }, "no manifest.json: stream did not contain valid UTF-8" },
        { "a reader fault", [](fs::path const& folder) { test::write_plugin_folder(folder, R"({"id":"a"})"); }, "manifest.json: missing field `name` at line 1 column 10" },
        { "a capital in the id", [](fs::path const& folder) { test::write_plugin(folder, "Timers"); }, R"(id "Timers": lowercase letters, digits and '-' only)" },
        { "an id of 41", [](fs::path const& folder) { test::write_plugin(folder, std::string(41, 'a')); },
            "id \"" + std::string(41, 'a') + "\": lowercase letters, digits and '-' only" },
        { "a dot in the id", [](fs::path const& folder) { test::write_plugin(folder, "a.b"); }, R"(id "a.b": lowercase letters, digits and '-' only)" },
        { "a slash in the id", [](fs::path const& folder) { test::write_plugin(folder, "../b"); }, R"(id "../b": lowercase letters, digits and '-' only)" },
        { "apiVersion 0", [](fs::path const& folder) { test::write_plugin(folder, "a", { { "apiVersion", 0 } }); },
            "apiVersion 0 (this meter speaks up to 2): update the meter" },
        { "apiVersion 3", [](fs::path const& folder) { test::write_plugin(folder, "a", { { "apiVersion", 3 } }); },
            "apiVersion 3 (this meter speaks up to 2): update the meter" },
        { "index.html a folder",
            [](fs::path const& folder) {
                // Creates the plugin folder as well, since index.html lies inside it. The name
                // exists but is a directory, which must count as no page.
                fs::create_directories(folder / "index.html");
                test::write_file(folder / "manifest.json", test::plugin_manifest("a").dump());
            },
            "no index.html" },
        { "a decoder the compiler refuses",
            [](fs::path const& folder) {
                // The capital B breaks the same rule as a capital in a plugin id.
                test::write_plugin(folder, "a", { { "decoders", json::array({ { { "name", "Bad" }, { "opcode", "1b 92" }, { "fields", json::array() } } }) } });
            },
            R"(decoder name "Bad": lowercase letters, digits and '-' only)" },
        { "a decoder without its permission, another's held",
            [](fs::path const& folder) { test::write_plugin(folder, "a", { { "decoders", decoders(2) }, { "permissions", { "decoder:d0", "decoder:zz" } } }); },
            R"(decoder d1 needs the permission "decoder:d1")" },
        { "33 decoders", [](fs::path const& folder) { test::write_plugin(folder, "a", { { "decoders", decoders(33) }, { "permissions", permissions_for(33) } }); },
            "at most 32 decoders" },
        { "hotkeys without their permission",
            [](fs::path const& folder) { test::write_plugin(folder, "a", { { "hotkeys", json::array({ { { "id", "k" }, { "label", "K" } } }) } }); },
            R"(hotkeys need the permission "hotkeys")" },
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, case0, case1 and so on, so nothing built for one can
        // change the result of another.
        auto folder = root / ("case" + std::to_string(index++));
        c.build(folder);
        auto plugin = read_plugin_folder(folder);
        // Stops the whole test, because there is an error to read only when the folder was
        // refused.
        ASSERT_FALSE(plugin);
        EXPECT_EQ(plugin.error().message(), c.error);
    }
}

TEST(PluginFolder, a_good_folder_loads_with_its_decoders_unreviewed)
{
    test::TempDir root;
    // The folder is called timers while the id is forty times the letter a: the two need not
    // match.
    auto const folder = root / "timers";
    auto permissions = permissions_for(32);
    // The hotkey declared below needs this one on top of the 32 decoder permissions.
    permissions.push_back("hotkeys");
    test::write_plugin(folder, std::string(40, 'a'),
        { { "decoders", decoders(32) }, { "permissions", permissions }, { "hotkeys", json::array({ { { "id", "k" }, { "label", "K" } } }) } });
    auto plugin = read_plugin_folder(folder);
    ASSERT_TRUE(plugin) << plugin.error().message();
    EXPECT_EQ(plugin->manifest.id, std::string(40, 'a'));
    EXPECT_EQ(plugin->decoders.size(), 32u);
    EXPECT_EQ(plugin->folder, folder);
    EXPECT_FALSE(plugin->reviewed);
}

TEST(PluginFolder, lists_installed_folders_by_name_without_hidden_entries_or_files)
{
    test::TempDir root;
    // Created out of order, so that the sorted result cannot come from the order of creation.
    for (auto const* name : { "zeta", "alpha", ".hidden" })
        fs::create_directories(root / "plugins" / name);
    test::write_file(root / "plugins" / "notes.txt", "x");
    fs::create_directories(root / "elsewhere" / "target");
    // A link to a directory is listed under its own path in plugins, not under the path of its
    // target.
    fs::create_directory_symlink(root / "elsewhere" / "target", root / "plugins" / "linked");
    EXPECT_EQ(installed_folders(root / "plugins"), (std::vector<fs::path> { root / "plugins" / "alpha", root / "plugins" / "linked", root / "plugins" / "zeta" }));
    // A missing directory gives an empty list, not an error.
    EXPECT_TRUE(installed_folders(root / "missing").empty());
}

}
}

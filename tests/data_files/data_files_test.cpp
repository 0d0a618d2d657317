/*
 * These tests cover how data files are found and read: a TextReader serves text from built-in
 * assets or from a folder, find_data_folder picks that folder, and read_dot_skill_ids loads one
 * list from it. Results are checked together with the log messages under the target "data_files",
 * because where translations came from is reported only there. For paths under i18n/ the asset
 * lookup is asked first and the folder second; other paths go straight to the folder.
 */
#include "data_files/data_files.h"
#include "logging/logger.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <mutex>

namespace ky::data_files {
namespace {

// Collects the messages logged under "data_files" for as long as the object lives.
class Notices {
public:
    Notices()
        : m_sink([this](logging::Level level, std::string_view target, std::string_view message) {
            if (target != "data_files")
                return;
            // The sink may be called from whichever thread logs, so the list is locked here, and
            // messages() returns a copy.
            std::lock_guard lock(m_mutex);
            m_messages.emplace_back(message);
        })
    {
    }
    std::vector<std::string> messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
    // Declared last, so the sink is registered after the mutex and the list exist and removed
    // before they are destroyed.
    logging::ScopedSink m_sink;
};

void put(const std::filesystem::path& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    test::write_file(path, text);
}

TEST(DataFiles, leading_slashes_are_ignored)
{
    test::TempDir data;
    put(data / "i18n/skills/en.json", "skills");
    TextReader reader;
    EXPECT_EQ(reader.read_text(data.path(), "/i18n/skills/en.json"), "skills");
    EXPECT_EQ(reader.read_text(data.path(), "//i18n/skills/en.json"), "skills");
    EXPECT_EQ(reader.read_text(data.path(), "i18n/skills/en.json"), "skills");
}

// The lookup has three outcomes: text that wins over the folder, nothing, which falls back to the
// folder, and bytes that aren't UTF-8, which fail the read.
TEST(DataFiles, built_in_translations_win_and_the_folder_is_not_read)
{
    test::TempDir data;
    put(data / "i18n/ui/en.json", "folder");
    put(data / "i18n/ui/de.json", "folder de");
    put(data / "abnormals.json", "folder abnormals");
    std::vector<std::string> asked;
    TextReader reader;
    reader.set_asset_lookup([&](std::string_view path) -> std::optional<std::string> {
        asked.emplace_back(path);
        if (path == "i18n/ui/en.json")
            return "built in";
        if (path == "i18n/ui/bad.json")
            return "\xff\xfe";
        return std::nullopt;
    });
    // A second lookup is ignored.
    reader.set_asset_lookup([](std::string_view) -> std::optional<std::string> { return "second"; });

    Notices notices;
    EXPECT_EQ(reader.read_text(data.path(), "i18n/ui/en.json"), "built in");
    EXPECT_EQ(reader.read_text(data.path(), "i18n/ui/de.json"), "folder de");
    put(data / "i18n/ui/bad.json", "folder copy");
    // The folder holds a good copy by now, but an asset that was found and can't be used doesn't
    // fall back to it.
    EXPECT_EQ(reader.read_text(data.path(), "i18n/ui/bad.json"), std::nullopt);
    EXPECT_EQ(reader.read_text(data.path(), "abnormals.json"), "folder abnormals");
    // abnormals.json is absent because it doesn't lie under i18n/, and each translation was asked
    // for once.
    EXPECT_EQ(asked, (std::vector<std::string> { "i18n/ui/en.json", "i18n/ui/de.json", "i18n/ui/bad.json" }));
    // One notice per reader, from the first translation read.
    EXPECT_EQ(notices.messages(), (std::vector<std::string> { "Translations: built into the app" }));
}

// Only the exact lower-case prefix with its slash marks a translation. The bare name "i18n" and
// the upper-case folder are read as ordinary files.
TEST(DataFiles, paths_that_are_not_translations_skip_the_assets_and_the_notice)
{
    test::TempDir data;
    put(data / "i18n", "four bytes, no slash");
    put(data / "I18N/ui/en.json", "upper case");
    TextReader reader;
    bool asked = false;
    reader.set_asset_lookup([&](std::string_view) -> std::optional<std::string> {
        asked = true;
        return "built in";
    });
    Notices notices;
    EXPECT_EQ(reader.read_text(data.path(), "i18n"), "four bytes, no slash");
    EXPECT_EQ(reader.read_text(data.path(), "I18N/ui/en.json"), "upper case");
    EXPECT_FALSE(asked);
    EXPECT_TRUE(notices.messages().empty());
}

// No folder, a missing file and broken UTF-8 (C3 must be followed by a continuation byte, and 28
// is none) all give nothing and don't use up the notice. The first successful read logs it, and
// the second stays quiet.
TEST(DataFiles, folder_notice_once_and_failures_are_silent)
{
    test::TempDir data;
    put(data / "i18n/npcs/en.json", "npcs");
    put(data / "i18n/npcs/fr.json", "\xc3\x28");
    TextReader reader;
    Notices notices;
    EXPECT_EQ(reader.read_text(std::nullopt, "i18n/npcs/en.json"), std::nullopt);
    EXPECT_EQ(reader.read_text(data.path(), "i18n/npcs/xx.json"), std::nullopt);
    EXPECT_EQ(reader.read_text(data.path(), "i18n/npcs/fr.json"), std::nullopt);
    EXPECT_TRUE(notices.messages().empty());
    EXPECT_EQ(reader.read_text(data.path(), "i18n/npcs/en.json"), "npcs");
    EXPECT_EQ(reader.read_text(data.path(), "i18n/npcs/en.json"), "npcs");
    EXPECT_EQ(notices.messages(), (std::vector<std::string> { "Translations: from the data folder" }));
}

// A path with ".." is refused even where it would end up inside the folder, as
// i18n/ui/../ui/en.json does. An empty path is refused too.
TEST(DataFiles, paths_never_leave_the_data_folder)
{
    test::TempDir root;
    put(root / "secret.json", "outside");
    put(root / "data/i18n/ui/en.json", "inside");
    std::filesystem::create_directories(root / "data/i18n/skills/en.json");
    TextReader reader;
    EXPECT_EQ(reader.read_text(root / "data", "../secret.json"), std::nullopt);
    EXPECT_EQ(reader.read_text(root / "data", "i18n/../../secret.json"), std::nullopt);
    EXPECT_EQ(reader.read_text(root / "data", "i18n/ui/../ui/en.json"), std::nullopt);
    EXPECT_EQ(reader.read_text(root / "data", ""), std::nullopt);
    // A folder where a file is expected reads as missing.
    EXPECT_EQ(reader.read_text(root / "data", "i18n/skills/en.json"), std::nullopt);
    EXPECT_EQ(reader.read_text(root / "data", "i18n/ui/en.json"), "inside");
}

TEST(DataFiles, data_folder_is_found_by_its_skill_list)
{
    test::TempDir root;
    auto resource = root / "app";
    // This data folder exists but holds no skill list, so the search must pass over it.
    std::filesystem::create_directories(resource / "data");
    put(resource / "_up_/src/data/dot_skill_ids.json", "[]");
    EXPECT_EQ(find_data_folder(resource), resource / "_up_" / "src" / "data");

    put(resource / "data/dot_skill_ids.json", "[]");
    EXPECT_EQ(find_data_folder(resource), resource / "data");
}

// All places belonging to one resource folder are tried before the next one. Once bin/../src/data
// has a skill list, it beats share/data, which was found before.
TEST(DataFiles, resource_folders_are_searched_in_order)
{
    test::TempDir root;
    std::vector<std::filesystem::path> resources { root / "bin", root / "share" };
    put(root / "share/data/dot_skill_ids.json", "[]");
    EXPECT_EQ(find_data_folder(resources), root / "share" / "data");
    // The system resolves ".." through bin, so bin must exist for the path below to be reachable.
    // The result keeps the ".." as it was built.
    std::filesystem::create_directories(root / "bin");
    put(root / "src/data/dot_skill_ids.json", "[]"); // <bin>/../src/data
    EXPECT_EQ(find_data_folder(resources), root / "bin" / ".." / "src" / "data");
}

TEST(DataFiles, missing_data_folder_is_reported)
{
    test::TempDir root;
    logging::Level level {};
    std::vector<std::string> messages;
    logging::ScopedSink sink([&](logging::Level record_level, std::string_view target, std::string_view message) {
        if (target == "data_files") {
            level = record_level;
            messages.emplace_back(message);
        }
    });
    // The working-folder candidates (src/data, ../src/data) must not exist for this test.
    auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is put back before the checks on the
    // messages, and before the temporary folder is removed.
    std::filesystem::current_path(root.path());
    EXPECT_EQ(find_data_folder(root / "nowhere"), std::nullopt);
    std::filesystem::current_path(previous);
    EXPECT_EQ(messages, (std::vector<std::string> { "Failed to find data directory!" }));
    EXPECT_EQ(level, logging::Level::Warn);
}

// The repeated 5 counts once, which makes 3 IDs. A single bad element, such as 2147483648, one
// past the 32-bit range, empties the whole set, and then no count is logged.
TEST(DataFiles, dot_skill_ids_count_distinct_codes)
{
    test::TempDir data;
    std::vector<std::string> messages;
    logging::ScopedSink sink([&](logging::Level, std::string_view target, std::string_view message) {
        if (target == "data_files")
            messages.emplace_back(message);
    });
    put(data / "dot_skill_ids.json", "[5, 5, 7, -2147483648]");
    EXPECT_EQ(read_dot_skill_ids(data.path()), (std::unordered_set<std::int32_t> { 5, 7, -2'147'483'648 }));
    EXPECT_EQ(messages, (std::vector<std::string> { "Loaded 3 DOT skill IDs" }));

    messages.clear();
    for (const char* bad : { "[2147483648]", "[1.5]", "{}", "[1,", "[\"1\"]" }) {
        SCOPED_TRACE(bad);
        put(data / "dot_skill_ids.json", bad);
        EXPECT_TRUE(read_dot_skill_ids(data.path()).empty());
    }
    EXPECT_TRUE(messages.empty());
}

}
}

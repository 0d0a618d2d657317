/*
 * Checks how a language setting selects the skill and NPC name files, what ends up in the tables
 * and what is logged. The tests write small JSON files into a temporary folder or install an asset
 * lookup, run load_game_texts, then compare names and messages. A LogRecords sees only what is
 * logged while it exists, so it is created just before the load under test. The last test leaves
 * files aside and reloads a SkillNames while another thread reads it.
 */
#include "i18n/lookup.h"
#include "logging/logger.h"
#include "support/temp_dir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace ky::i18n {
namespace {

struct Record {
    logging::Level level;
    std::string message;
};

// Collects the records of the lookup and data-file modules.
class LogRecords {
public:
    LogRecords()
        : m_sink([this](logging::Level level, std::string_view target, std::string_view message) {
            // Records of other modules are dropped so that the tests can compare the complete
            // message list, order included.
            if (target != "lookup" && target != "data_files")
                return;
            // The same mutex guards the copy in messages(), so a record logged on another thread
            // cannot change the vector while it is being read.
            std::lock_guard lock(m_mutex);
            m_records.push_back({ level, std::string(message) });
        })
    {
    }

    std::vector<std::string> messages()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& record : m_records)
            out.push_back(record.message);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<Record> m_records;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the mutex
    // and the vector that the callback uses exist before the sink and outlive it.
    logging::ScopedSink m_sink;
};

void write_texts(const std::filesystem::path& folder, std::string_view kind, std::string_view language, std::string_view text)
{
    // Kind "skills" and language "en" give i18n/skills/en.json under the folder. Directories that
    // already exist are no error, so one kind can be written for several languages.
    std::filesystem::create_directories(folder / "i18n" / std::string(kind));
    test::write_file(folder / "i18n" / std::string(kind) / (std::string(language) + ".json"), text);
}

TEST(Lookup, normalizes_languages_exactly)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // The match is exact: case counts, blanks are not trimmed, and a bare "zh" is not resolved to
    // either script. Whatever does not match becomes "en".
    const Case cases[] = {
        { "de", "de" },
        { "ko", "ko" },
        { "zh-Hans", "zh-Hans" },
        { "zh-Hant", "zh-Hant" },
        { "pt-BR", "en" },
        { "EN", "en" },
        { "", "en" },
        { "zh", "en" },
        { "zh-hans", "en" },
        { "de ", "en" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalize_language(c.input), c.expected);
    }
}

TEST(Lookup, loads_the_language_and_falls_back_to_english)
{
    test::TempDir data;
    write_texts(data.path(), "skills", "en", R"({"1": "Glide"})");
    write_texts(data.path(), "npcs", "en", R"({"5": "Mob"})");
    // Only the skills get a zh-Hans file. The NPC names must then come from the English one, which
    // shows that the fallback is decided for each kind separately.
    write_texts(data.path(), "skills", "zh-Hans", R"({"1": "滑翔"})");

    struct Case {
        const char* language;
        const char* skill_name;
        std::vector<std::string> notices;
    };
    // The notice names the normalized language, not the file that supplied the text. "pt-BR" is
    // normalized to "en" and reported so, while "de" is a known language without files here: it
    // gets the English "Glide" but is still reported as "de".
    const Case cases[] = {
        { "zh-Hans", "滑翔", { "Loaded skills (zh-Hans)", "Loaded NPCs (zh-Hans)" } },
        { "pt-BR", "Glide", { "Loaded skills (en)", "Loaded NPCs (en)" } },
        { "de", "Glide", { "Loaded skills (de)", "Loaded NPCs (de)" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Reader and tables are new for each row, so no name carries over and the line about the
        // source is logged every time.
        data_files::TextReader reader;
        SkillNames skills;
        NpcTable npcs;
        LogRecords records;
        load_game_texts(skills, npcs, data.path(), c.language, reader);
        EXPECT_EQ(skills.get(1), c.skill_name);
        EXPECT_EQ(npcs.name_of(5), "Mob");
        std::vector<std::string> expected { "Translations: from the data folder" };
        expected.insert(expected.end(), c.notices.begin(), c.notices.end());
        EXPECT_EQ(records.messages(), expected);
    }
}

TEST(Lookup, missing_files_keep_the_tables_and_log_nothing)
{
    data_files::TextReader reader;
    SkillNames skills;
    NpcTable npcs;
    ASSERT_TRUE(skills.load(R"({"1": "Glide"})"));
    LogRecords records;
    // With neither a data folder nor an asset lookup there is no text to load, and the name loaded
    // by hand must survive.
    load_game_texts(skills, npcs, std::nullopt, "en", reader);
    EXPECT_EQ(skills.get(1), "Glide");
    EXPECT_TRUE(records.messages().empty());
}

TEST(Lookup, a_file_that_does_not_parse_keeps_the_previous_names_and_warns)
{
    test::TempDir data;
    write_texts(data.path(), "skills", "en", R"({"1": "Glide"})");
    write_texts(data.path(), "npcs", "en", R"({"5": "Mob"})");
    write_texts(data.path(), "skills", "fr", "{ broken");
    write_texts(data.path(), "npcs", "fr", R"({"5": "Monstre"})");

    data_files::TextReader reader;
    SkillNames skills;
    NpcTable npcs;
    load_game_texts(skills, npcs, data.path(), "en", reader);
    // Recording starts after the English load, so its messages are left out. The second load
    // through the same reader does not repeat the "Translations" line, which leaves two messages.
    LogRecords records;
    load_game_texts(skills, npcs, data.path(), "fr", reader);
    EXPECT_EQ(skills.get(1), "Glide");
    // The broken skill file does not stop the NPC file of the same language from loading.
    EXPECT_EQ(npcs.name_of(5), "Monstre");
    auto messages = records.messages();
    ASSERT_EQ(messages.size(), 2u);
    // Only the start is compared, since the parser's own error text follows the colon.
    EXPECT_TRUE(messages[0].starts_with("Skill names (fr) not loaded: ")) << messages[0];
    EXPECT_EQ(messages[1], "Loaded NPCs (fr)");
}

TEST(Lookup, built_in_texts_come_first)
{
    test::TempDir data;
    write_texts(data.path(), "skills", "en", R"({"1": "from folder"})");
    write_texts(data.path(), "npcs", "en", R"({"5": "folder mob"})");

    data_files::TextReader reader;
    // Answers for a single path. The Korean skills are found here, while the NPC names are not and
    // end up coming from the English file in the folder. The source line still says "built into
    // the app", although one of the two texts came from the folder.
    reader.set_asset_lookup([](std::string_view path) -> std::optional<std::string> {
        if (path == "i18n/skills/ko.json")
            return R"({"1": "활공"})";
        return std::nullopt;
    });
    SkillNames skills;
    NpcTable npcs;
    LogRecords records;
    load_game_texts(skills, npcs, data.path(), "ko", reader);
    EXPECT_EQ(skills.get(1), "활공");
    EXPECT_EQ(npcs.name_of(5), "folder mob");
    EXPECT_EQ(records.messages(), (std::vector<std::string> { "Translations: built into the app", "Loaded skills (ko)", "Loaded NPCs (ko)" }));
}

TEST(Lookup, readers_see_a_reload_whole)
{
    SkillNames names;
    std::string first = R"({"1": "a", "2": "a"})";
    std::string second = R"({"1": "b", "2": "b"})";
    ASSERT_TRUE(names.load(first));
    std::atomic<bool> stop { false };
    std::atomic<int> mixed { 0 };
    std::thread reader([&] {
        while (!stop) {
            // Both names come from one lookup each; a reload between them is fine, but
            // neither may be empty while the table is refilled.
            if (names.get(1).empty() || names.get(2).empty())
                ++mixed;
        }
    });
    // Both texts give both codes a name, so an empty result could only come from a table that was
    // cleared or half filled during a load.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(names.load(i % 2 ? first : second));
    // Has to be set before the join, because the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
}

}
}

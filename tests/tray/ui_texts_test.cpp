/*
 * Checks how the interface texts are found, from language code to single label. is_language_code()
 * decides which codes are acceptable, load_ui_texts() turns a code into parsed JSON through a
 * TextReader, and ui_text() walks a key path through the result with English and a default behind
 * it. The loading tests write real files into a temporary data folder. Failures are expected as an
 * empty optional, so a caller can pass the result straight on to ui_text().
 */
#include "tray/ui_texts.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::tray {
namespace {

using nlohmann::json;

// Creates the parent folders first, so a test can name a nested path directly; folders that
// already exist are no error.
void put(std::filesystem::path const& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    test::write_file(path, text);
}

TEST(UiTexts, a_language_code_is_ascii_letters_digits_and_dashes)
{
    struct Case {
        char const* name;
        std::string code;
        bool accepted;
    };
    // The code is a std::string so that the NUL case keeps all four bytes. Built from the plain
    // literal it would end at the NUL and become "de", which is accepted.
    Case const cases[] = {
        { "two letters", "de", true },
        { "region", "zh-TW", true },
        { "digits", "es-419", true },
        { "empty", "", false },
        { "a dot", "de.x", false },
        { "two dots", "..", false },
        { "a slash", "ui/de", false },
        { "a backslash", "..\\de", false },
        { "a space", "de ", false },
        { "an underscore", "zh_TW", false },
        { "a letter outside ASCII", "d\xC3\xA9", false },
        { "a NUL", std::string("de\0x", 4), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_language_code(c.code), c.accepted);
    }
}

TEST(UiTexts, a_language_file_is_read_only_when_it_is_there_and_holds_json)
{
    test::TempDir data;
    put(data / "i18n/ui/de.json", R"({"settings":{"quit":"Beenden"}})");
    put(data / "i18n/ui/broken.json", R"({"settings":)");
    // 0xDF opens a two-byte sequence in UTF-8, but the "e" after it is no continuation byte, so
    // the text is invalid. The literal is split there because "e" is also a hex digit and would be
    // read as part of the escape.
    put(data / "i18n/ui/latin1.json", "{\"settings\":{\"quit\":\"Schlie\xDF"
                                      "en\"}}");
    // Files a code with a dot or a slash would reach if it became a path.
    put(data / "i18n/ui/de.x.json", R"({"settings":{"quit":"dotted"}})");
    // From i18n/ui, the code "../de" would lead to this file. Since it exists and holds valid
    // JSON, an empty result shows that the code was refused, not that the file was missing.
    put(data / "i18n/de.json", R"({"settings":{"quit":"above"}})");

    struct Case {
        char const* name;
        bool folder;
        std::string language;
        std::optional<json> expected;
    };
    Case const cases[] = {
        { "present", true, "de", json::parse(R"({"settings":{"quit":"Beenden"}})") },
        { "missing file", true, "fr", std::nullopt },
        { "not JSON", true, "broken", std::nullopt },
        { "not UTF-8", true, "latin1", std::nullopt },
        { "a dot in the code", true, "de.x", std::nullopt },
        { "a way out of the folder", true, "../de", std::nullopt },
        { "no data folder", false, "de", std::nullopt },
    };
    data_files::TextReader reader;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const folder = c.folder ? std::optional(data.path()) : std::nullopt;
        EXPECT_EQ(load_ui_texts(reader, folder, c.language), c.expected);
    }
}

TEST(UiTexts, built_in_texts_come_before_the_folder_and_need_no_folder)
{
    test::TempDir data;
    put(data / "i18n/ui/en.json", R"({"from":"folder"})");
    put(data / "i18n/ui/de.json", R"({"from":"folder"})");
    data_files::TextReader reader;
    // Answers for English only. An empty answer sends the reader on to the data folder, which is
    // why "de" below still gives the folder's text.
    reader.set_asset_lookup([](std::string_view path) -> std::optional<std::string> {
        if (path == "i18n/ui/en.json")
            return R"({"from":"built in"})";
        return std::nullopt;
    });
    // Both places hold an en.json with different contents, so the result shows which one was read.
    // The nested braces build the object {"from":"built in"}, not an array.
    EXPECT_EQ(load_ui_texts(reader, data.path(), "en"), json({ { "from", "built in" } }));
    EXPECT_EQ(load_ui_texts(reader, std::nullopt, "en"), json({ { "from", "built in" } }));
    EXPECT_EQ(load_ui_texts(reader, data.path(), "de"), json({ { "from", "folder" } }));
}

TEST(UiTexts, a_text_comes_from_the_language_then_english_then_the_default)
{
    // Apart from the title and the empty text, the German values have the wrong type for the paths
    // asked below: a number, a string where an object is needed, and an object where a string is
    // needed.
    auto const german = json::parse(R"({
        "settings": {"title": "Einstellungen", "quit": 7, "keybind": "flat", "lock": {"deep": "x"}},
        "empty": ""
    })");
    auto const english = json::parse(R"({
        "settings": {"title": "Settings", "quit": "Quit", "keybind": {"toggle": "Show/Hide window"}, "lock": "Lock"}
    })");
    struct Case {
        char const* name;
        std::optional<json> texts;
        std::optional<json> english;
        std::vector<std::string_view> key_path;
        std::string expected;
    };
    // The fallback starts again from the English root with the full path. For settings, keybind,
    // toggle the German walk stops at the string "flat", and the English walk then finds
    // "Show/Hide window". In the last case the root is an array, which has no keys, so the lookup
    // must end in the default instead of throwing.
    Case const cases[] = {
        { "in the language", german, english, { "settings", "title" }, "Einstellungen" },
        { "an empty text is a text", german, english, { "empty" }, "" },
        { "a number counts as missing", german, english, { "settings", "quit" }, "Quit" },
        { "a step into a string", german, english, { "settings", "keybind", "toggle" }, "Show/Hide window" },
        { "an object counts as missing", german, english, { "settings", "lock" }, "Lock" },
        { "missing in both", german, english, { "settings", "missing" }, "default" },
        { "no language texts", std::nullopt, english, { "settings", "title" }, "Settings" },
        { "no texts at all", std::nullopt, std::nullopt, { "settings", "title" }, "default" },
        { "a root that is no object", json::array({ "Settings" }), std::nullopt, { "settings" }, "default" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui_text(c.texts, c.english, c.key_path, "default"), c.expected);
    }
}

}
}

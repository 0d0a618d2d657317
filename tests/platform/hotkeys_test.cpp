/*
 * Checks the reader of key texts against a JSON table shared with the page's tests, so that both
 * sides agree on the same texts, and against bytes that are not valid text.
 */
#include "platform/hotkeys.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace ky::hotkeys {
namespace {

// The one table of key texts that the page's tests read as well.
nlohmann::json key_texts()
{
    return nlohmann::json::parse(test::read_file(std::string(KY_SOURCE_DIR) + "/tests/platform/hotkey_key_texts.json"));
}

TEST(HotkeyKeyTexts, every_text_the_page_writes_reads_as_its_key)
{
    auto const table = key_texts();
    // An empty or cut table would let the loop below pass without checking much.
    ASSERT_GT(table["written"].size(), 100u);
    for (auto const& row : table["written"]) {
        auto const text = row[0].get<std::string>();
        EXPECT_EQ(parse_key(text), (Key { row[1].get<std::uint32_t>(), row[2].get<std::uint32_t>() })) << text;
    }
}

TEST(HotkeyKeyTexts, texts_written_by_hand_read_or_not)
{
    auto const table = key_texts();
    for (auto const& row : table["read"]) {
        auto const name = row[0].get<std::string>();
        auto const text = row[1].get<std::string>();
        // Stays empty for a row whose third column is null, which means the text must not read.
        std::optional<Key> expected;
        if (!row[2].is_null())
            expected = Key { row[2][0].get<std::uint32_t>(), row[2][1].get<std::uint32_t>() };
        EXPECT_EQ(parse_key(text), expected) << name << ": " << text;
    }
}

TEST(HotkeyKeyTexts, bytes_that_are_not_text_never_read)
{
    // A byte that UTF-8 never uses, a lead byte with nothing after it, a zero byte at the end, and
    // a whole character followed by a cut one. The length 7 keeps the zero byte, which the plain
    // constructor would drop.
    for (std::string const& text : { std::string("Ctrl+\xff"), std::string("R\xc3"), std::string("Ctrl+R\0", 7), std::string("\xc4\xb1\xc4") })
        EXPECT_EQ(parse_key(text), std::nullopt) << text;
}

}
}

/*
 * Runs `validate` over a table of hotkey lists and permissions and compares its answer with the
 * exact text of the first fault, or with nothing when the list is accepted. Cases that break
 * several rules at once fix the order of the checks: the permission comes before the count, and
 * the count before the repeated ids. Changing that order or a message therefore breaks a case
 * here.
 */
#include "plugins/host/hotkeys.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::plugins::hotkeys {
namespace {

using Texts = std::map<std::string, std::string>;

// The defaults make a hotkey that passes apart from its id, so a case spells out only the part it
// is about. An empty default key means that none is proposed.
HotkeySpec key(std::string id, Label label = Label { std::string("Go") }, std::string default_key = {}) { return { std::move(id), std::move(label), std::move(default_key) }; }

// Each of these characters takes three bytes in UTF-8, so 60 of them are 180 bytes. That case
// passes only if the label limit counts characters and not bytes.
std::string korean(std::size_t characters)
{
    std::string text;
    for (std::size_t i = 0; i < characters; ++i)
        text += "가";
    return text;
}

TEST(ManifestHotkeys, checks_in_order_and_names_the_first_fault)
{
    std::vector<std::string> const allowed { "hotkeys" };
    // All nine share the id "a", so the list also breaks the rule against repeated ids. With the
    // permission granted, the expected fault is still the count.
    std::vector<HotkeySpec> const nine(9, key("a"));
    // An empty `fault` means the list is accepted. Key names are matched without regard to case or
    // to spaces around a token, so " ctrl + ALT + f13 " binds. "Ctrl++" leaves an empty token
    // after a plus and is refused, as is a default with modifiers but no key. In a label map each
    // language is held to the length limit, not just English.
    struct Case {
        char const* name;
        std::vector<HotkeySpec> hotkeys;
        std::vector<std::string> permissions;
        std::optional<std::string> fault;
    } const cases[] = {
        { "none need no permission", {}, {}, std::nullopt },
        { "without the permission, even nine", nine, {}, R"(hotkeys need the permission "hotkeys")" },
        { "nine", nine, allowed, "at most 8 hotkeys" },
        { "eight with distinct ids", { key("a"), key("b"), key("c"), key("d"), key("e"), key("f"), key("g"), key("h") }, allowed, std::nullopt },
        { "a capital in the id", { key("Go") }, allowed, R"(hotkey id "Go": lowercase letters, digits and '-' only)" },
        { "an empty id", { key("") }, allowed, R"(hotkey id "": lowercase letters, digits and '-' only)" },
        { "an id of 41", { key(std::string(41, 'k')) }, allowed, "hotkey id \"" + std::string(41, 'k') + "\": lowercase letters, digits and '-' only" },
        { "declared twice", { key("go"), key("go") }, allowed, R"(hotkey "go" is declared twice)" },
        { "a map without English", { key("go", Label { Texts { { "ko", "가" } } }) }, allowed, R"(hotkey "go": its label needs English (en))" },
        { "English of spaces", { key("go", Label { Texts { { "en", "   " } } }) }, allowed, R"(hotkey "go": a label of 1 to 60 characters)" },
        { "another language too long", { key("go", Label { Texts { { "en", "Go" }, { "ko", korean(61) } } }) }, allowed, R"(hotkey "go": a label of 1 to 60 characters)" },
        { "60 Korean characters", { key("go", Label { korean(60) }) }, allowed, std::nullopt },
        { "61 Latin letters", { key("go", Label { std::string(61, 'x') }) }, allowed, R"(hotkey "go": a label of 1 to 60 characters)" },
        { "a default of spaces means none", { key("go", Label { std::string("Go") }, "   ") }, allowed, std::nullopt },
        { "a default the meter binds", { key("go", Label { std::string("Go") }, " ctrl + ALT + f13 ") }, allowed, std::nullopt },
        { "modifiers only", { key("go", Label { std::string("Go") }, "Ctrl+Shift") }, allowed, R"(hotkey "go": default "Ctrl+Shift" is not a key the meter can bind)" },
        { "an empty token", { key("go", Label { std::string("Go") }, "Ctrl++") }, allowed, R"(hotkey "go": default "Ctrl++" is not a key the meter can bind)" },
        { "F25", { key("go", Label { std::string("Go") }, "Shift+F25") }, allowed, R"(hotkey "go": default "Shift+F25" is not a key the meter can bind)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the optionals covers both directions: an unexpected fault fails, and so does a
        // missing one.
        EXPECT_EQ(validate(c.hotkeys, c.permissions), c.fault);
    }
}

}
}

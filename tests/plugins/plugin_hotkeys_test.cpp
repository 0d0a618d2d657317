/*
 * Checks how a plugin's hotkeys are worked out from two sources: the defaults in its manifest and
 * the player's stored choices. Choices are read from JSON text, changed by set_binding and written
 * back as text, which is the form most checks compare. A stored choice goes before the default,
 * even when it is empty or no longer reads as a key. Rows for display and bindings for use are
 * then built from the same plugins and choices, in the same order.
 */
#include "plugins/delivery/plugin_hotkeys.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::plugins::hotkeys {
namespace {

using json = nlohmann::json;
using Texts = std::map<std::string, std::string>;

// Builds a manifest in memory, with no folder or host. The "hotkeys" permission is the default
// because hotkey_plugins leaves out a plugin without it.
Manifest plugin(std::string id, std::string name, std::vector<HotkeySpec> hotkeys, std::vector<std::string> permissions = { "hotkeys" })
{
    Manifest manifest;
    manifest.id = std::move(id);
    manifest.name = std::move(name);
    manifest.hotkeys = std::move(hotkeys);
    manifest.permissions = std::move(permissions);
    return manifest;
}

// The default label is one plain text and not a set of translations, so it reads "Go" in whatever
// language is asked for.
HotkeySpec hotkey(std::string id, std::string default_key, Label label = Label { std::string("Go") })
{
    return { std::move(id), std::move(label), std::move(default_key) };
}

TEST(PluginHotkeyChoices, set_reset_and_empty_choices)
{
    // A key of nullopt means back to the default and removes the entry, while an empty key is
    // itself stored as a choice of no key. A fault of nullopt means the change was accepted.
    struct Case {
        char const* name;
        char const* before;
        char const* plugin;
        char const* hotkey;
        std::optional<std::string> key;
        char const* after;
        std::optional<std::string> fault;
    } const cases[] = {
        { "a key padded with spaces is kept trimmed", "{}", "timer", "go", " Alt+1 ", R"({"timer":{"go":"Alt+1"}})", std::nullopt },
        { "the empty text is kept as no key", "{}", "timer", "go", "", R"({"timer":{"go":""}})", std::nullopt },
        { "spaces alone are no key", "{}", "timer", "go", "   ", R"({"timer":{"go":""}})", std::nullopt },
        { "a bare letter the player chooses", "{}", "timer", "go", "W", R"({"timer":{"go":"W"}})", std::nullopt },
        { "a later choice replaces the earlier", R"({"timer":{"go":"F2"}})", "timer", "go", "F3", R"({"timer":{"go":"F3"}})", std::nullopt },
        { "back to the default drops the last entry and the plugin", R"({"timer":{"go":"F2"}})", "timer", "go", std::nullopt, "{}", std::nullopt },
        { "back to the default keeps the others", R"({"timer":{"go":"F2","stop":"F3"},"x":{"a":""}})", "timer", "go", std::nullopt,
            R"({"timer":{"stop":"F3"},"x":{"a":""}})", std::nullopt },
        { "back to the default without an entry changes nothing", R"({"x":{"a":"F1"}})", "timer", "go", std::nullopt, R"({"x":{"a":"F1"}})", std::nullopt },
        { "not a key: refused, trimmed in the text", R"({"timer":{"go":"F2"}})", "timer", "go", " Ctrl+Hyper ", R"({"timer":{"go":"F2"}})",
            "Ctrl+Hyper is not a key the meter can bind" },
        { "modifiers alone are refused", "{}", "timer", "go", "Ctrl+Alt", "{}", "Ctrl+Alt is not a key the meter can bind" },
        { "F25 is refused", "{}", "timer", "go", "F25", "{}", "F25 is not a key the meter can bind" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto choices = read_choices(std::string(c.before));
        EXPECT_EQ(set_binding(choices, c.plugin, c.hotkey, c.key), c.fault);
        // Checked for refused keys as well: after a fault the choices must read just as they did
        // before.
        EXPECT_EQ(choices_text(choices), c.after);
    }
}

TEST(PluginHotkeyChoices, unreadable_or_odd_settings_read_as_what_fits)
{
    // Entries are dropped one by one and not the whole text. In the longest case "timer" is no
    // object, "a" is no string and "y" holds nothing, so only x with b is left.
    struct Case {
        std::optional<std::string> text;
        char const* read;
    } const cases[] = {
        { std::nullopt, "{}" },
        { "", "{}" },
        { "true", "{}" },
        { "[1]", "{}" },
        { R"({"timer":)", "{}" },
        { R"({"timer":"F1","x":{"a":1,"b":"F2"},"y":{}})", R"({"x":{"b":"F2"}})" },
        { R"({"a":{"k":"Ctrl+Q"}})", R"({"a":{"k":"Ctrl+Q"}})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.value_or("(missing)"));
        EXPECT_EQ(choices_text(read_choices(c.text)), c.read);
    }
}

// A plugin may not hold a key that types text in every program unless the
// player chooses it.
TEST(PluginHotkeyChoices, a_default_binds_only_with_a_modifier_that_types_nothing_or_as_an_f_key)
{
    // An empty key means the default was not taken. Shift alone is not enough, as Shift+W still
    // types a letter, but Shift+F9 passes as an F key. Only the outer spaces are trimmed: " Ctrl +
    // Alt + K " keeps those around its plus signs.
    struct Case {
        char const* declared;
        char const* key;
    } const cases[] = {
        { "W", "" },
        { "a", "" },
        { "Shift+W", "" },
        { "Space", "" },
        { "Num5", "" },
        { "Enter", "" },
        { "Ctrl+W", "Ctrl+W" },
        { " Ctrl + Alt + K ", "Ctrl + Alt + K" },
        { "Alt+1", "Alt+1" },
        { "Win+Q", "Win+Q" },
        { "Super+Shift+Q", "Super+Shift+Q" },
        { "F1", "F1" },
        { " F24 ", "F24" },
        { "Shift+F9", "Shift+F9" },
        { "", "" },
    };
    Choices const none;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.declared);
        auto const declared = hotkey("go", c.declared);
        EXPECT_EQ(effective_key(none, "timer", declared), c.key);
        // The player may still choose the key the plugin could not take.
        Choices chosen;
        // An assertion that stops the test, because the next check reads the choice stored here.
        // W, refused as a default above, is accepted and returned once it is a choice.
        ASSERT_EQ(set_binding(chosen, "timer", "go", c.declared), std::nullopt);
        EXPECT_EQ(effective_key(chosen, "timer", declared), std::string(ky::trim_whitespace(c.declared)));
    }
}

TEST(PluginHotkeyRows, ordered_by_plugin_then_manifest_with_the_language_and_the_choices)
{
    // The manifest puts b before a, and that order must survive although the plugins are sorted by
    // id. The markup in the name is passed on unchanged.
    auto const zeta = plugin("zeta", "Zeta <b>", { hotkey("b", "Ctrl+B"), hotkey("a", "W", Label { Texts { { "en", "Start" }, { "ko", "시작" } } }) });
    // Has neither the language asked for nor English, so the label falls to the first text in key
    // order, "de" before "fr".
    auto const alpha = plugin("alpha", "Alpha", { hotkey("x", " F9 ", Label { Texts { { "de", "Los" }, { "fr", "Va" } } }) });
    // Lacks the permission, so it gets no row, even though a key is stored for it below.
    auto const silent = plugin("beta", "Beta", { hotkey("y", "F1") }, { "events:combat" });
    auto const plugins = hotkey_plugins({ &zeta, &silent, &alpha });
    // zeta's b is stored as empty, so its row shows no key but still names Ctrl+B as the default.
    auto const choices = read_choices(R"({"zeta":{"b":""},"beta":{"y":"F2"}})");

    auto row = [](char const* id, char const* name, char const* hotkey, char const* label, char const* key, char const* declared) {
        return json { { "plugin", id }, { "pluginName", name }, { "id", hotkey }, { "label", label }, { "key", key }, { "default", declared } };
    };
    EXPECT_EQ(rows(plugins, choices, "ko"),
        json::array({ row("alpha", "Alpha", "x", "Los", "F9", "F9"), row("zeta", "Zeta <b>", "b", "Go", "", "Ctrl+B"),
            row("zeta", "Zeta <b>", "a", "시작", "", "W") }));
    EXPECT_EQ(rows(plugins, choices, "tr")[2]["label"], "Start") << "English when the language has no text";
}

TEST(PluginHotkeyRows, bindings_follow_the_rows_with_keys_read_and_names_on_one_line)
{
    // Each control character becomes one space, so "Timer\x7f" and "Go\tnow\n" join to "Timer : Go
    // now ". Bindings are asked for without a language and use the English text.
    auto const timer = plugin("timer", "Timer\x7f", { hotkey("go", "Ctrl+Alt+G", Label { Texts { { "en", "Go\tnow\n" }, { "ko", "가" } } }), hotkey("stop", "S"), hotkey("old", "F5"), hotkey("cleared", "F6") });
    auto const choices = read_choices(R"({"timer":{"old":"Ctrl+Hyper","cleared":""}})");
    auto const bound = bindings(hotkey_plugins({ &timer }), choices);
    // A hotkey without a usable key stays in the list with an empty key. "stop" has a bare letter
    // as its default, "old" has a stored text that does not parse, and "cleared" was emptied by
    // choice; the last two do not fall back to F5 and F6.
    std::vector<Binding> const expected {
        { "timer", "go", "Timer : Go now ", { ky::hotkeys::MOD_CONTROL | ky::hotkeys::MOD_ALT, 'G' } },
        { "timer", "stop", "Timer : Go", {} },
        { "timer", "old", "Timer : Go", {} },
        { "timer", "cleared", "Timer : Go", {} },
    };
    EXPECT_EQ(bound, expected);
    // A stored key that no longer reads still shows as stored.
    EXPECT_EQ(rows(hotkey_plugins({ &timer }), choices, "en")[2]["key"], "Ctrl+Hyper");
}

}
}

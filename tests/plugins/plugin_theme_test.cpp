/*
 * Follows a plugin theme from single JSON members to the text kept in the settings and back.
 * theme_key judges one colour, theme_json needs three good ones, and theme() reads the kept text
 * or gives default_theme(). Colours come out in lower case at each stage, so themes written
 * differently compare equal.
 */
#include "plugins/delivery/plugin_theme.h"

#include "config/settings.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

using nlohmann::json;

TEST(PluginTheme, a_colour_is_a_hash_and_six_hex_digits_given_out_in_lower_case)
{
    // The row of accented letters is a hash and six bytes, so it passes a length check and must
    // fail on the bytes themselves. Numbers, null and arrays give none instead of throwing.
    struct Case {
        json value;
        std::optional<std::string> colour;
    } const cases[] = {
        { "#0a0e16", "#0a0e16" },
        { "#8FC2FF", "#8fc2ff" },
        { "#AbCdEf", "#abcdef" },
        { "#fff", std::nullopt },
        { "0a0e16", std::nullopt },
        { "#0a0e1g", std::nullopt },
        { "#0a0e16ff", std::nullopt },
        { "#0a0e1", std::nullopt },
        { " #0a0e16", std::nullopt },
        { "#0a 0e1", std::nullopt },
        { "rgb(1,2,3)", std::nullopt },
        { "red", std::nullopt },
        { "#\xc3\xa9\xc3\xa9\xc3\xa9", std::nullopt },
        { 123456, std::nullopt },
        { nullptr, std::nullopt },
        { json::array({ "#0a0e16" }), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(theme_key(json { { "bg", c.value } }, "bg"), c.colour);
    }
    EXPECT_EQ(theme_key(json { { "bg", "#0a0e16" } }, "panel"), std::nullopt) << "a missing member";
    EXPECT_EQ(theme_key(json::array({ "#0a0e16" }), "bg"), std::nullopt) << "no object";
}

// A theme is all three colours or nothing: one bad member refuses it whole.
TEST(PluginTheme, a_theme_needs_all_three_colours_and_ignores_other_members)
{
    json const good = { { "bg", "#0A0E16" }, { "panel", "#101820" }, { "accent", "#8fc2ff" }, { "extra", "x" } };
    auto theme = theme_json(good);
    ASSERT_TRUE(theme);
    EXPECT_EQ(*theme, (PluginTheme { "#0a0e16", "#101820", "#8fc2ff" }));
    EXPECT_EQ(to_json(*theme), (json { { "accent", "#8fc2ff" }, { "bg", "#0a0e16" }, { "panel", "#101820" } }));
    // The comparison of JSON objects above ignores member order; this one fixes the exact text.
    // The library keeps object members sorted by name, hence accent, bg, panel.
    EXPECT_EQ(theme_text(*theme), R"({"accent":"#8fc2ff","bg":"#0a0e16","panel":"#101820"})");
    EXPECT_EQ(theme_text(default_theme()), R"({"accent":"#8fc2ff","bg":"#0a0e16","panel":"#0a0e16"})");

    for (char const* member : { "bg", "panel", "accent" }) {
        SCOPED_TRACE(member);
        json without = good;
        without.erase(member);
        EXPECT_EQ(theme_json(without), std::nullopt);
        json bad = good;
        // Five digits: the member is present and a string, but one digit short, unlike the absent
        // member tested just before.
        bad[member] = "#12345";
        EXPECT_EQ(theme_json(bad), std::nullopt);
    }
    EXPECT_EQ(theme_json(nullptr), std::nullopt);
    EXPECT_EQ(theme_json("#0a0e16"), std::nullopt);
}

TEST(PluginTheme, the_kept_theme_is_read_back_or_all_three_defaults_are_given)
{
    test::TempDir folder;
    test::ManualExecutor saves;
    // Declared after the folder and the executor it is given, so it is destroyed before them.
    auto settings = config::Settings::load(folder.path(), saves, std::nullopt);
    // Differs from the default in all three colours. A fallback that replaced only the bad member
    // would show: with the panel missing, "#010203" must not survive as the background.
    PluginTheme const kept { "#010203", "#a0b0c0", "#ffeedd" };
    struct Case {
        char const* name;
        std::optional<char const*> text;
        PluginTheme theme;
    } const cases[] = {
        { "nothing kept", std::nullopt, default_theme() },
        { "kept compact", R"({"accent":"#ffeedd","bg":"#010203","panel":"#a0b0c0"})", kept },
        { "kept in upper case, another order, with blanks", R"( { "bg": "#010203", "panel": "#A0B0C0", "accent": "#FFEEDD" } )", kept },
        { "panel missing", R"({"accent":"#ffeedd","bg":"#010203"})", default_theme() },
        { "accent with five digits", R"({"accent":"#ffeed","bg":"#010203","panel":"#a0b0c0"})", default_theme() },
        { "trailing text", R"({"accent":"#ffeedd","bg":"#010203","panel":"#a0b0c0"}x)", default_theme() },
        { "not JSON", "{", default_theme() },
        { "empty", "", default_theme() },
        { "a list", "[]", default_theme() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one settings object; clearing it keeps a text from an earlier row out of
        // a row that keeps nothing.
        settings->clear();
        if (c.text)
            settings->set("dpsMeter.pluginTheme", *c.text);
        EXPECT_EQ(theme(settings.get()), c.theme);
        EXPECT_EQ(settings->get("dpsMeter.pluginTheme"), c.text ? std::optional<std::string>(*c.text) : std::nullopt) << "reading changes nothing kept";
    }
    // Having no settings at all counts as nothing kept.
    EXPECT_EQ(theme(nullptr), default_theme());
}

}
}

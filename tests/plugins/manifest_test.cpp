/*
 * Checks the path from the text of a manifest to its parsed form and on to the JSON greeting built
 * from it. read_manifest returns either a manifest or an error that ends with a line and column,
 * and the error cases pin that whole text. hello_json then turns a parsed manifest into an object
 * that leaves the decoders out. The last test takes labels by themselves and follows the fallback
 * from the wanted language to English and then to the first entry.
 */
#include "plugins/host/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::plugins {
namespace {

using nlohmann::json;

// A manifest whose arrays and objects nest `levels` deep, its own object included.
std::string nested_ui(std::size_t levels)
{
    // The outer object counts as one level, so levels - 1 brackets follow: nested_ui(3) ends in
    // `"ui":[[]]}`. `levels` must be at least 1, since the subtraction is unsigned and would wrap
    // at 0.
    return R"({"id":"a","name":"n","version":"1","apiVersion":1,"ui":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(Manifest, reads_the_members_and_ignores_what_it_does_not_know)
{
    // Member names are matched by case: `Decoders` holds a number and would be a type fault if it
    // were taken for `decoders`. A null is accepted for a decoder's `self` and for the `name` of a
    // skip field.
    auto manifest = read_manifest(R"({"id":"timers","name":"Timers","version":"1.2.10","apiVersion":2,"description":"d","author":"me",
        "permissions":["hotkeys","decoder:pets","hotkeys"],"homepage":"x","Decoders":5,
        "decoders":[{"name":"pets","opcode":"1b 92","fields":[{"name":"n","type":"u8"},{"type":"skip:4","name":null}],"self":null}],
        "hotkeys":[{"id":"go","label":{"en":"Go","ko":"가"},"default":"Ctrl+F1"}],"ui":{"panel":{"width":300}}})");
    ASSERT_TRUE(manifest) << manifest.error().message();
    EXPECT_EQ(manifest->id, "timers");
    EXPECT_EQ(manifest->api_version, 2u);
    // The reader keeps order and repeats as written; it does not drop the second "hotkeys".
    EXPECT_EQ(manifest->permissions, (std::vector<std::string> { "hotkeys", "decoder:pets", "hotkeys" }));
    ASSERT_EQ(manifest->decoders.size(), 1u);
    EXPECT_EQ(manifest->decoders[0].name, "pets");
    EXPECT_EQ(manifest->decoders[0].fields.size(), 2u);
    ASSERT_EQ(manifest->hotkeys.size(), 1u);
    EXPECT_EQ(manifest->hotkeys[0].default_key, "Ctrl+F1");
    // `ui` is carried through as a JSON value, with no shape imposed on it.
    EXPECT_EQ(manifest->ui.value, (json { { "panel", { { "width", 300 } } } }));
}

// Every reader fault names the member or the problem and where reading stopped.
TEST(Manifest, refuses_what_the_format_does_not_allow)
{
    // Columns count from 1 and mark where reading stopped. A missing field is only known once the
    // object closes, so the first case points at its closing brace, character 25. A repeated
    // member is reported right after its second name, at column 80, before the value is read.
    // 4294967296 is one more than a u32 can hold, and its last digit is column 58. For 128 levels,
    // 55 characters come before the brackets and the 127th bracket opens level 128, giving 55 +
    // 127 = 182.
    struct Case {
        char const* name;
        std::string text;
        std::string error;
    } const cases[] = {
        { "name and version missing: name is named", R"({"id":"a","apiVersion":1})", "missing field `name` at line 1 column 25" },
        { "id and apiVersion missing: id is named", R"({"name":"n","version":"1"})", "missing field `id` at line 1 column 26" },
        { "a member given twice", R"({"id":"a","name":"n","version":"1","apiVersion":1,"permissions":[],"permissions":[]})",
            "duplicate field `permissions` at line 1 column 80" },
        { "negative apiVersion", R"({"id":"a","name":"n","version":"1","apiVersion":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 50" },
        { "apiVersion past u32", R"({"id":"a","name":"n","version":"1","apiVersion":4294967296})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 58" },
        { "fractional apiVersion", R"({"id":"a","name":"n","version":"1","apiVersion":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 51" },
        { "id of the wrong type", R"({"id":5,"name":"n","version":"1","apiVersion":1})", "invalid type: integer `5`, expected a string at line 1 column 7" },
        { "description null", R"({"id":"a","name":"n","version":"1","apiVersion":1,"description":null})",
            "invalid type: null, expected a string at line 1 column 68" },
        { "not an object", R"("manifest")", "invalid type: string \"manifest\", expected struct Manifest at line 1 column 10" },
        { "an array too short", R"(["a","n"])", "invalid length 2, expected struct Manifest with 10 elements at line 1 column 9" },
        { "a decoder that is no object", R"({"id":"a","name":"n","version":"1","apiVersion":1,"decoders":[5]})",
            "invalid type: integer `5`, expected struct DecoderSpec at line 1 column 63" },
        { "a decoder without fields", R"({"id":"a","name":"n","version":"1","apiVersion":1,"decoders":[{"name":"d","opcode":"1b 92"}]})",
            "missing field `fields` at line 1 column 91" },
        { "a field as a short array", R"({"id":"a","name":"n","version":"1","apiVersion":1,"decoders":[{"name":"d","opcode":"1b 92","fields":[[]]}]})",
            "invalid length 1, expected struct FieldSpec with 4 elements at line 1 column 103" },
        { "immediate null", R"({"id":"a","name":"n","version":"1","apiVersion":1,"decoders":[{"name":"d","opcode":"1b 92","fields":[],"immediate":null}]})",
            "invalid type: null, expected a boolean at line 1 column 119" },
        { "a label of the wrong kind", R"({"id":"a","name":"n","version":"1","apiVersion":1,"hotkeys":[{"id":"x","label":5}]})",
            "data did not match any variant of untagged enum Label at line 1 column 80" },
        { "a label map with a number", R"({"id":"a","name":"n","version":"1","apiVersion":1,"hotkeys":[{"id":"x","label":{"en":1}}]})",
            "data did not match any variant of untagged enum Label at line 1 column 87" },
        { "a hotkey as a short array", R"({"id":"a","name":"n","version":"1","apiVersion":1,"hotkeys":[["x"]]})",
            "invalid length 1, expected struct HotkeySpec with 3 elements at line 1 column 66" },
        { "128 levels", nested_ui(128), "recursion limit exceeded at line 1 column 182" },
        { "text after the object", R"({"id":"a","name":"n","version":"1","apiVersion":1} x)", "trailing characters at line 1 column 52" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto manifest = read_manifest(c.text);
        // The test must stop here if the text was accepted, because there is then no error to read
        // below.
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error().message(), c.error);
    }
}

TEST(Manifest, reads_127_levels_and_the_array_form)
{
    // The deepest nesting that is still accepted; one level more is the recursion case in the
    // table above.
    auto deep = read_manifest(nested_ui(127));
    ASSERT_TRUE(deep) << deep.error().message();
    // The array form fills members by position, here id, name, version and apiVersion. The members
    // left off the end get their defaults, while an array that stops before version is refused in
    // the table above.
    auto positional = read_manifest(R"(["a","n","1",2])");
    ASSERT_TRUE(positional) << positional.error().message();
    EXPECT_EQ(positional->api_version, 2u);
    EXPECT_TRUE(positional->permissions.empty());
}

TEST(Manifest, the_hello_holds_all_but_the_decoders_with_ui_null_when_absent)
{
    // In `ui` a null pointer leaves the member out, while the text "null" writes it with a null
    // value. In `expected` nullptr stands for JSON null, and both cases must give that.
    struct Case {
        char const* name;
        char const* ui; // the member's text, or nothing
        json expected;
    } const cases[] = {
        { "absent", nullptr, nullptr },
        { "null", "null", nullptr },
        { "an object", R"({"panel":{"height":2}})", { { "panel", { { "height", 2 } } } } },
        { "a number", "7", 7 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = R"({"id":"a","name":"n","version":"1","apiVersion":1,"permissions":["hotkeys","decoder:d"],
            "decoders":[{"name":"d","opcode":"1b 92","fields":[]}],"hotkeys":[{"id":"k","label":"Key"}])";
        if (c.ui != nullptr)
            text += std::string(R"(,"ui":)") + c.ui;
        text += "}";
        auto manifest = read_manifest(text);
        ASSERT_TRUE(manifest) << manifest.error().message();
        // The whole object is compared, so a `decoders` member in the greeting would fail the
        // test. Author, description and the hotkey's default were not given and appear as empty
        // strings. json::array makes sure the single hotkey is a list, whatever the library would
        // make of the bare braces; the two permission strings become an array without it.
        json const expected { { "apiVersion", 1 }, { "author", "" }, { "description", "" },
            { "hotkeys", json::array({ { { "default", "" }, { "id", "k" }, { "label", "Key" } } }) }, { "id", "a" }, { "name", "n" },
            { "permissions", { "hotkeys", "decoder:d" } }, { "ui", c.expected }, { "version", "1" } };
        EXPECT_EQ(hello_json(*manifest), expected);
    }
}

TEST(Manifest, a_label_gives_the_language_then_english)
{
    Label const both { std::map<std::string, std::string> { { "de", "Los" }, { "en", "Go" } } };
    // std::map orders its keys, so the first code is "ko" whatever order the entries are written
    // in.
    Label const korean_only { std::map<std::string, std::string> { { "ko", "가" }, { "zh-Hans", "走" } } };
    Label const one { std::string("Same") };
    struct Case {
        char const* name;
        // The table refers to the labels above instead of copying them, so they have to outlive
        // it.
        Label const& label;
        char const* language;
        char const* expected;
    } const cases[] = {
        { "its own language", both, "de", "Los" },
        { "another language", both, "fr", "Go" },
        { "no English: the first code", korean_only, "fr", "가" },
        { "one text", one, "ko", "Same" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // For "fr" the first label has no such entry and gives its English "Go". The second has
        // neither and gives its first entry. A label with a single text ignores the language.
        EXPECT_EQ(c.label.text(c.language), c.expected);
    }
}

}
}

/*
 * Checks the JSON text that keeps, by plugin id, whether a window is shown or hidden. Reading is
 * lenient: text that is missing or unreadable counts as shown. Writing takes the old text and
 * returns a new one, starting from an empty object if the old one is no readable object. The last
 * test reads the states through the settings instead of passing the text itself.
 */
#include "plugins/host/window_states.h"

#include "config/settings.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

TEST(WindowStatesTest, a_window_is_shown_unless_its_state_is_the_text_hidden)
{
    struct Case {
        // No value stands for a setting that is missing, a different input from text that cannot
        // be read.
        std::optional<char const*> states;
        bool shown;
    } const cases[] = {
        { std::nullopt, true },
        { R"({"a":"hidden"})", false },
        { R"({"a":"shown"})", true },
        { R"({"a":"Hidden","b":"hidden"})", true },
        { R"({"a":false})", true },
        { R"(["a","hidden"])", true },
        { R"({"a":"hidden")", true },
        { "not json", true },
    };
    for (auto const& c : cases) {
        std::optional<std::string> states;
        if (c.states)
            states = *c.states;
        EXPECT_EQ(window_shown(states, "a"), c.shown) << states.value_or("(missing)");
    }
}

// The object is parsed and written anew, so blanks vanish and keys are sorted. Other entries
// survive even if they are no state, like the 1 under "a".
TEST(WindowStatesTest, a_state_is_written_into_the_object_with_its_keys_in_order)
{
    struct Case {
        std::optional<char const*> states;
        // No value removes the key. Any text is stored as given, even "sideways", but a byte that
        // is not UTF-8 becomes the replacement character.
        std::optional<char const*> state;
        char const* written;
    } const cases[] = {
        { std::nullopt, "hidden", R"({"m":"hidden"})" },
        { R"({ "z" : "shown", "a" : 1 })", "shown", R"({"a":1,"m":"shown","z":"shown"})" },
        { R"({"m":"hidden","z":"hidden"})", std::nullopt, R"({"z":"hidden"})" },
        { R"({"m":"hidden"})", "sideways", R"({"m":"sideways"})" },
        { "[1,2]", "hidden", R"({"m":"hidden"})" },
        { "not json", std::nullopt, "{}" },
        { std::nullopt, "bad\xff", "{\"m\":\"bad\xef\xbf\xbd\"}" },
    };
    for (auto const& c : cases) {
        std::optional<std::string> states;
        if (c.states)
            states = *c.states;
        std::optional<std::string> state;
        if (c.state)
            state = *c.state;
        EXPECT_EQ(with_window_state(states, "m", state), c.written) << states.value_or("(missing)");
    }
}

TEST(WindowStatesTest, nesting_deeper_than_the_program_reads_counts_as_unreadable)
{
    // Well-formed JSON that does hide "m", yet 5000 nested arrays make the whole text unreadable.
    // So "m" counts as shown, and writing "n" starts from an empty object and loses "m".
    std::string deep = R"({"m":"hidden","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
    EXPECT_TRUE(window_shown(deep, "m"));
    EXPECT_EQ(with_window_state(deep, "n", "shown"), R"({"n":"shown"})");
}

TEST(WindowStatesTest, the_settings_keep_the_states)
{
    test::TempDir folder;
    test::ManualExecutor saves;
    auto settings = config::Settings::load(folder.path(), saves, std::nullopt);
    settings->set("dpsMeter.pluginWindows", R"({"a":"hidden"})");
    EXPECT_FALSE(window_shown(settings.get(), "a"));
    EXPECT_TRUE(window_shown(settings.get(), "b"));
    // The cast gives the null pointer the type of a settings pointer, which selects that overload.
    // Without settings a window counts as shown.
    EXPECT_TRUE(window_shown(static_cast<config::Settings const*>(nullptr), "a"));
}

}
}

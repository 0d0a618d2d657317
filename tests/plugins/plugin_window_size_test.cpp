/*
 * Checks the two sources of a plugin window's size: the manifest's JSON and the text kept in the
 * settings. The manifest always yields a size, with bad or extreme members replaced or clamped,
 * whereas a kept text yields a size or none. Text written by window_size_text has to read back
 * through read_window_size.
 */
#include "plugins/places/plugin_window_size.h"

#include "config/settings.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ky::plugins {
namespace {

TEST(PluginWindowSizeTest, the_manifest_sets_the_default_size_within_its_bounds)
{
    // Width is clamped to 240 through 1200, and the window is 30 taller than the panel height: 300
    // gives 330, 10 is raised to 60 and gives 90, and 1e9 gives 1230. Fractions are rounded, 480.6
    // to 481. The minimum height is 230 unless the default is lower, as with 90.
    struct Case {
        char const* name;
        std::optional<char const*> ui; // JSON text
        shell::Size size;
        shell::Size minimum;
    } const cases[] = {
        { "no ui", std::nullopt, { 360, 510 }, { 240, 230 } },
        { "ui of another type", R"("wide")", { 360, 510 }, { 240, 230 } },
        { "panel not an object", R"({"panel":[500,500]})", { 360, 510 }, { 240, 230 } },
        { "a narrow width and no height", R"({"panel":{"width":100}})", { 240, 510 }, { 240, 230 } },
        { "a width past the widest", R"({"panel":{"width":5000,"height":300}})", { 1200, 330 }, { 240, 230 } },
        { "a low height keeps the bar", R"({"panel":{"height":10}})", { 360, 90 }, { 240, 90 } },
        { "a width given as text counts as absent", R"({"panel":{"width":"800","height":200.4}})", { 360, 230 }, { 240, 230 } },
        { "fractions and a tall height", R"({"panel":{"width":480.6,"height":1e9}})", { 481, 1230 }, { 240, 230 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<nlohmann::json> ui;
        if (c.ui)
            ui = nlohmann::json::parse(*c.ui);
        auto size = default_window_size(ui);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(minimum_window_size(size), c.minimum);
    }
}

TEST(PluginWindowSizeTest, a_kept_size_is_used_only_when_it_reads_and_is_large_enough)
{
    // Both sides must be at least 120 before rounding: 119.9 is refused although it would round to
    // 120. Sizes that are too large are cut to 2000 by 1600 rather than refused. Exponents and
    // fractions are read, so "+1e3,450.5" gives 1000 by 451, but hexadecimal, infinity and nan are
    // not. A no-break space is trimmed like a blank.
    struct Case {
        std::optional<char const*> kept;
        std::optional<shell::Size> size;
    } const cases[] = {
        { "400,300", shell::Size { 400, 300 } },
        { " 400 \t,\u00a0300 ", shell::Size { 400, 300 } },
        { "3000,2000", shell::Size { 2000, 1600 } },
        { "120,120", shell::Size { 120, 120 } },
        { "+1e3,450.5", shell::Size { 1000, 451 } },
        { "119,600", std::nullopt },
        { "600,119.9", std::nullopt },
        { "400;300", std::nullopt },
        { "400", std::nullopt },
        { "400,300,5", std::nullopt },
        { "400,", std::nullopt },
        { "inf,300", std::nullopt },
        { "400,nan", std::nullopt },
        { "++400,300", std::nullopt },
        { "0x190,300", std::nullopt },
        { "400\xff,300", std::nullopt },
        { "", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        std::optional<std::string> kept;
        if (c.kept)
            kept = *c.kept;
        EXPECT_EQ(read_window_size(kept), c.size) << kept.value_or("(missing)");
    }
}

TEST(PluginWindowSizeTest, a_size_is_kept_in_whole_pixels_and_reads_back)
{
    // Halves round up, so 299.5 becomes 300, while 1234.49 below stays 1234.
    EXPECT_EQ(window_size_text(400.4, 299.5), "400,300");
    EXPECT_EQ(read_window_size(window_size_text(1234.49, 567.5)), (shell::Size { 1234, 568 }));
}

TEST(PluginWindowSizeTest, each_window_s_size_is_kept_under_its_place_key)
{
    test::TempDir folder;
    test::ManualExecutor saves;
    auto settings = config::Settings::load(folder.path(), saves, std::nullopt);
    settings->set("dpsMeter.pluginWindowSize._dock", "500,400");
    // One pixel too narrow, so it reads as none, just like the key "dps" that was never set.
    settings->set("dpsMeter.pluginWindowSize.clock", "119,400");
    EXPECT_EQ(saved_window_size(settings.get(), "_dock"), (shell::Size { 500, 400 }));
    EXPECT_EQ(saved_window_size(settings.get(), "clock"), std::nullopt);
    EXPECT_EQ(saved_window_size(settings.get(), "dps"), std::nullopt);
    EXPECT_EQ(saved_window_size(nullptr, "_dock"), std::nullopt);
}

}
}

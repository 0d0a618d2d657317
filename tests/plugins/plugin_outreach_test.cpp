/*
 * Checks the limits on what a plugin may ask of the host: which rectangles can be captured and
 * which device pixels they cover, how often screenshots may begin, when an elevation question is
 * put, and which text file a language setting selects. The allowance and the questions remember
 * earlier calls: begin() takes a turn, and end() or answered() gives it back. Times are passed in
 * as milliseconds, so a minute passes without waiting.
 */
#include "plugins/delivery/plugin_outreach.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ky::plugins {
namespace {

// Every ordered comparison with NaN is false, so a check like width < 1 alone would not turn it
// away.
double const NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
double const INFINITE = std::numeric_limits<double>::infinity();

TEST(ShotArea, takes_only_finite_rectangles_of_a_pixel_or_more)
{
    // The fields are x, y, width, height and scale. A negative position is fine, a negative size
    // is not. Finite fields are not enough either: 1e308 + 1e308 exceeds the largest double, so
    // the right edge would be infinite.
    struct Case {
        char const* name;
        ShotArea area;
        bool ok;
    } const cases[] = {
        { "a plain rectangle", { 0, 0, 10, 10, 1 }, true },
        { "exactly one pixel", { 5, 5, 1, 1, 2 }, true },
        { "left of and above the page", { -20, -30, 10, 10, 1 }, true },
        { "half a pixel wide", { 0, 0, 0.5, 10, 1 }, false },
        { "no height", { 0, 0, 10, 0, 1 }, false },
        { "negative width", { 0, 0, -10, 10, 1 }, false },
        { "NaN scale", { 0, 0, 10, 10, NOT_A_NUMBER }, false },
        { "infinite scale", { 0, 0, 10, 10, INFINITE }, false },
        { "zero scale", { 0, 0, 10, 10, 0 }, false },
        { "negative scale", { 0, 0, 10, 10, -1 }, false },
        { "NaN x", { NOT_A_NUMBER, 0, 10, 10, 1 }, false },
        { "infinite y", { 0, -INFINITE, 10, 10, 1 }, false },
        { "infinite width", { 0, 0, INFINITE, 10, 1 }, false },
        { "NaN height", { 0, 0, 10, NOT_A_NUMBER, 1 }, false },
        { "right edge beyond every number", { 1e308, 0, 1e308, 10, 1 }, false },
        { "bottom edge beyond every number", { 0, -1e308, 10, -1e308, 1 }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_shot_area(c.area);
        EXPECT_EQ(checked.has_value(), c.ok);
        if (!c.ok)
            EXPECT_EQ(checked.error().message(), "not an area");
    }
}

// Each edge is rounded on its own, so two rectangles side by side share an edge.
TEST(ShotArea, edges_become_device_pixels_rounded_on_their_own)
{
    // The pixels are left, top, right and bottom, not a size: 10, 20, 30, 40 at scale 1 ends at
    // 40, 60. At scale 0.25 both edges round to 0, and the far one moves to 1. 1e300 times 1e10
    // overflows, so the left edge is held at 10^15 and the right one pixel beyond it.
    struct Case {
        ShotArea area;
        ShotPixels pixels;
    } const cases[] = {
        { { 10, 20, 30, 40, 1 }, { 10, 20, 40, 60 } },
        { { 10, 20, 30, 40, 2 }, { 20, 40, 80, 120 } },
        { { 0.25, 0, 1.5, 1, 2 }, { 1, 0, 4, 2 } }, // 0.5 → 1, 3.5 → 4
        { { 1.75, 0, 1.5, 1, 2 }, { 4, 0, 7, 2 } }, // shares 4 with the rectangle before
        { { -1.25, -1.25, 1, 1, 2 }, { -3, -3, -1, -1 } }, // half away from zero
        { { 0, 0, 1, 1, 0.25 }, { 0, 0, 1, 1 } }, // never under one pixel
        { { 1e300, 0, 1, 1, 1e10 }, { 1'000'000'000'000'000, 0, 1'000'000'000'000'001, 10'000'000'000 } }, // far edges held, never wrapped
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height << " @" << c.area.scale);
        EXPECT_EQ(shot_pixels(c.area), c.pixels);
    }
}

TEST(ShotArea, the_file_is_named_after_the_plugin_and_the_time)
{
    EXPECT_EQ(shot_file_name("clock-pro", "20261217_040455"), "clock-pro_20261217_040455.png");
}

TEST(ScreenshotAllowance, one_at_a_time_for_each_plugin)
{
    ScreenshotAllowance allowance;
    ASSERT_TRUE(allowance.begin("alpha", 1000));
    auto second = allowance.begin("alpha", 1001);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "too many screenshots");
    EXPECT_TRUE(allowance.begin("beta", 1001)) << "another plugin has a turn of its own";
    allowance.end("alpha");
    EXPECT_TRUE(allowance.begin("alpha", 1002));
    allowance.end("nobody"); // ending a plugin that never began changes nothing
    // Beta's turn from 1001 is still open, so neither the end of "alpha" nor that of "nobody"
    // released it.
    EXPECT_FALSE(allowance.begin("beta", 1003));
}

// Ten begin in any minute; a refused call does not count; the oldest leaves
// the minute exactly 60 s after it began.
TEST(ScreenshotAllowance, at_most_ten_in_a_minute)
{
    ScreenshotAllowance allowance;
    std::uint64_t const start = 5'000'000;
    for (std::uint64_t shot = 0; shot < 10; ++shot) {
        ASSERT_TRUE(allowance.begin("alpha", start + shot * 1000)) << shot;
        // Each shot is ended at once; otherwise the next would be refused for overlapping, and the
        // limit of ten would not be reached.
        allowance.end("alpha");
    }
    for (std::uint64_t later : { 10'000, 30'000, 59'999 }) {
        auto refused = allowance.begin("alpha", start + later);
        ASSERT_FALSE(refused) << later;
        EXPECT_EQ(refused.error().message(), "too many screenshots");
    }
    EXPECT_TRUE(allowance.begin("beta", start + 20'000));
    // The refusals at 10, 30 and 59.999 s would still lie within the minute here, so this succeeds
    // only if they were not counted. It is again the tenth, which is why the next must wait until
    // the shot begun at 1 s leaves at 61 s.
    ASSERT_TRUE(allowance.begin("alpha", start + 60'000)) << "the first has left the minute";
    allowance.end("alpha");
    EXPECT_FALSE(allowance.begin("alpha", start + 60'999)) << "the second is still within it";
    EXPECT_TRUE(allowance.begin("alpha", start + 61'000));
}

TEST(ElevationQuestions, one_open_at_a_time_and_no_means_no_for_that_plugin)
{
    using Turn = ElevationQuestions::Turn;
    ElevationQuestions questions;
    ASSERT_EQ(questions.begin("alpha"), Turn::Ask);
    EXPECT_EQ(questions.begin("beta"), Turn::Busy);
    // An open question blocks its own plugin as well, until answered() closes it.
    EXPECT_EQ(questions.begin("alpha"), Turn::Busy);
    // The second argument is true for a refusal. It frees the turn for others and is remembered
    // against alpha.
    questions.answered("alpha", true);
    EXPECT_EQ(questions.begin("alpha"), Turn::AlreadyRefused);
    ASSERT_EQ(questions.begin("beta"), Turn::Ask);
    EXPECT_EQ(questions.begin("alpha"), Turn::AlreadyRefused) << "a refused plugin is answered even while another asks";
    // With false the question is closed and nothing is held against beta.
    questions.answered("beta", false);
    EXPECT_EQ(questions.begin("beta"), Turn::Ask) << "an unanswered or accepted question may come again";
}

TEST(QuestionLanguage, maps_the_setting_to_a_text_file)
{
    // The whole setting is matched without regard to case, and the answer has the file's own
    // spelling: "ZH-HANT" gives "zh-Hant". A bare "zh" or a longer "pt-BR" is not matched by its
    // beginning and falls back to "en", as does "../de".
    struct Case {
        std::optional<std::string_view> setting;
        char const* file;
    } const cases[] = {
        { std::nullopt, "en" },
        { "de", "de" },
        { "FR", "fr" },
        { "Tr", "tr" },
        { "zh-hans", "zh-Hans" },
        { "ZH-HANT", "zh-Hant" },
        { "zh", "en" },
        { "pt-BR", "en" },
        { "", "en" },
        { "../de", "en" },
        { "it", "en" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.setting.value_or("<unset>")));
        EXPECT_EQ(question_language(c.setting), c.file);
    }
}

}
}

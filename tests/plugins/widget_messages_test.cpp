/*
 * Pins down the limits on what widgets and plugins exchange: the size of a message, the click
 * rectangles accepted, the places allowed and the number of last messages kept for one plugin. Bad
 * input comes back as an error value, and the tests compare its exact text, so rewording a reason
 * breaks them. Reading a rectangle from JSON and checking its numbers against the limits are
 * separate steps and are tested apart. The last messages lie in shared tables, which a fixture
 * empties around its test.
 */
#include "plugins/places/widget_messages.h"

#include "plugins/places/plugin_labels.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace ky::plugins::widgets {
namespace {

using nlohmann::json;

// A JSON string whose compact text is exactly `bytes` long (two quotes).
json message_of(std::size_t bytes) { return json(std::string(bytes - 2, 'a')); }

TEST(WidgetMessages, a_message_may_take_65536_bytes_as_compact_text)
{
    // The quotes count towards the limit: 65536 bytes are 65534 letters and two quotes. One letter
    // more is refused.
    EXPECT_EQ(message_text(message_of(65536)).value().size(), 65536U);
    EXPECT_EQ(message_text(message_of(65537)).error().message(), "message too large");
    // Compact: the spaces of a pretty form do not count against it.
    EXPECT_EQ(message_text(json { { "a", { 1, 2 } } }).value(), R"({"a":[1,2]})");
    // A string that is not UTF-8 is still measured and sent, never a failure.
    EXPECT_TRUE(message_text(json(std::string("\xff\xfe"))).has_value());
}

// The upper limits are inclusive and the lower ones differ: a coordinate may be 0, a scale may
// not. One bad value refuses the whole list, as the last row shows with two good rectangles before
// a height of -0.5.
TEST(WidgetMessages, areas_within_the_limits_pass_and_any_breach_is_not_an_area)
{
    double const inf = std::numeric_limits<double>::infinity();
    // Every ordered comparison with NaN is false, so a check that only asked for values below 0 or
    // above the limit would let it through. The rows with it guard against that, for the scale and
    // for a rectangle.
    double const nan = std::numeric_limits<double>::quiet_NaN();
    ClickRect const ok { 1, 2, 30, 40 };
    struct Case {
        char const* what;
        std::vector<ClickRect> rects;
        double scale;
        bool accepted;
    };
    std::vector<Case> const cases {
        { "one rectangle at scale 1", { ok }, 1, true },
        { "scale exactly 8, values exactly 0 and 4000", { { 0, 0, 4000, 4000 } }, 8, true },
        { "an empty list", {}, 1, true },
        { "64 rectangles", std::vector<ClickRect>(64, ok), 2, true },
        { "65 rectangles", std::vector<ClickRect>(65, ok), 2, false },
        { "scale 0", { ok }, 0, false },
        { "scale 8.5", { ok }, 8.5, false },
        { "negative scale", { ok }, -1, false },
        { "scale not finite", { ok }, nan, false },
        { "scale infinite", { ok }, inf, false },
        { "a negative x", { { -1, 0, 10, 10 } }, 1, false },
        { "a width of 4000.5", { { 0, 0, 4000.5, 10 } }, 1, false },
        { "a height not finite", { { 0, 0, 10, nan } }, 1, false },
        { "a y infinite", { { 0, inf, 10, 10 } }, 1, false },
        { "a bad one after good ones", { ok, ok, { 0, 0, 10, -0.5 } }, 1, false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.what);
        auto areas = checked_areas(row.rects, row.scale);
        if (row.accepted) {
            // Stops the test here on failure, since the next two lines read through a result that
            // would hold no value.
            ASSERT_TRUE(areas.has_value());
            // Accepted rectangles come back unchanged, in the same order, with nothing clamped or
            // rounded.
            EXPECT_EQ(areas->rects, row.rects);
            EXPECT_EQ(areas->scale, row.scale);
        } else {
            // The reason is the same whether the scale, the count or a single value is at fault.
            EXPECT_EQ(areas.error().message(), "not an area");
        }
    }
}

TEST(WidgetMessages, a_rectangle_reads_from_an_object_or_four_numbers_and_says_what_is_wrong)
{
    // Unknown fields are ignored whatever their type, and whole numbers read as well as fractions.
    EXPECT_EQ(read_click_rect(json { { "x", 1 }, { "y", 2.5 }, { "width", 3 }, { "height", 4 }, { "other", "x" } }).value(), (ClickRect { 1, 2.5, 3, 4 }));
    EXPECT_EQ(read_click_rect(json::array({ 1, 2, 3, 4 })).value(), (ClickRect { 1, 2, 3, 4 }));
    struct Case {
        json value;
        std::string reason;
    };
    // The array's length is checked apart from its elements: three numbers fail for their length,
    // while [1,2,3,true] has the right length and fails on its fourth element. A field that is
    // null counts as a wrong type, not as missing.
    std::vector<Case> const cases {
        { json { { "x", 1 }, { "y", 2 }, { "width", 3 } }, "missing field `height`" },
        { json { { "x", 1 }, { "y", nullptr }, { "width", 3 }, { "height", 4 } }, "invalid type: null, expected f64" },
        { json { { "x", "1" }, { "y", 2 }, { "width", 3 }, { "height", 4 } }, "invalid type: a string, expected f64" },
        { json::array({ 1, 2, 3 }), "invalid length 3, expected an array of 4 numbers" },
        { json::array({ 1, 2, 3, true }), "invalid type: a boolean, expected f64" },
        { json(7), "invalid type: a value, expected struct AreaRect" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.value.dump());
        EXPECT_EQ(read_click_rect(row.value).error().message(), row.reason);
    }
    EXPECT_EQ(read_click_rects(json { { "x", 1 } }).error().message(), "invalid type: a map, expected a sequence");
    // The first rectangle reads well, but the reason of the second becomes the result for the
    // whole list.
    EXPECT_EQ(read_click_rects(json::array({ json::array({ 1, 2, 3, 4 }), json::array({ 1 }) })).error().message(),
        "invalid length 1, expected an array of 4 numbers");
    EXPECT_EQ(read_click_rects(json::array()).value(), std::vector<ClickRect> {});
}

// The range is half open on both axes: -1000000 is a place and 1000000 is not. Either axis out of
// range refuses the pair.
TEST(WidgetMessages, a_place_lies_from_minus_a_million_to_999999_on_each_axis)
{
    struct Case {
        std::int64_t x;
        std::int64_t y;
        bool accepted;
    };
    std::vector<Case> const cases {
        { 0, 0, true },
        { -1000000, 999999, true },
        { 999999, -1000000, true },
        { 1000000, 0, false },
        { 0, -1000001, false },
        { std::numeric_limits<std::int32_t>::min(), 0, false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        auto checked = check_place(row.x, row.y);
        if (row.accepted)
            EXPECT_TRUE(checked.has_value());
        else
            EXPECT_EQ(checked.error().message(), "not a place on a screen");
    }
}

// Messages kept by one test would count towards the 16 of the next, so the tables are emptied
// before and after. The reset beforehand also covers tests that ran without this fixture.
class KeptMessages : public ::testing::Test {
protected:
    void SetUp() override { reset_for_tests(); }
    void TearDown() override { reset_for_tests(); }
};

TEST_F(KeptMessages, only_widget_names_keep_a_message_and_at_most_16_widgets_of_a_plugin)
{
    // Asked while nothing is kept yet, so a refusal here can come only from the name and not from
    // the count.
    for (auto const* bad : { "", "Clock", "a.b", "a_b", "../x" })
        EXPECT_FALSE(keeps_last_message("notes", bad)) << bad;
    // Asking does not reserve room; only keep_last_message fills it. The last round asks for "w15"
    // with 15 messages kept and still passes, and after it "w16" meets a full plugin.
    for (int i = 0; i < 16; ++i) {
        auto const name = "w" + std::to_string(i);
        ASSERT_TRUE(keeps_last_message("notes", name)) << name;
        keep_last_message(widget_label("notes", name), { .seq = next_message_number(), .data = i });
    }
    EXPECT_FALSE(keeps_last_message("notes", "w16"));
    // One that already keeps a message may replace it; another plugin has its own 16.
    EXPECT_TRUE(keeps_last_message("notes", "w3"));
    EXPECT_TRUE(keeps_last_message("other", "w16"));
    // A widget window made anew forgets its message, which makes room.
    forget_last_message(widget_label("notes", "w0"));
    // Forgetting "w0" left 15 messages, so the name refused above is now accepted.
    EXPECT_TRUE(keeps_last_message("notes", "w16"));
}

}
}

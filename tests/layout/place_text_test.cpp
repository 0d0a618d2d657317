/*
 * Pins the "x,y" text form of a point in both directions. Reading allows whitespace around the
 * numbers and one leading plus but refuses the rest of the odd forms listed, while writing emits
 * neither spaces nor a plus.
 */
#include "layout/place_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::layout {
namespace {

struct PlaceCase {
    // An empty place means the whole text is refused; a good first number with a bad second yields
    // no partial point. The no-break space row needs trimming by character, since that space takes
    // two bytes in UTF-8.
    char const* name;
    std::string text;
    std::optional<shell::Point> place;
};

TEST(PlaceText, ReadsWhatTheOverlaysKeep)
{
    PlaceCase const cases[] = {
        { "plain", "100,200", shell::Point { 100, 200 } },
        { "spaces around both numbers and the comma", "  -40 ,  120 ", shell::Point { -40, 120 } },
        { "tabs and a no-break space", "\t-20\u00a0,\n300", shell::Point { -20, 300 } },
        { "a leading plus", "+5,-6", shell::Point { 5, -6 } },
        { "the ends of 32 bits", "-2147483648,2147483647", shell::Point { -2147483648, 2147483647 } },
        { "a semicolon", "10;20", std::nullopt },
        { "nothing after the comma", "10,", std::nullopt },
        { "nothing before the comma", ",10", std::nullopt },
        { "a lone plus", "+,10", std::nullopt },
        { "a lone minus", "10,-", std::nullopt },
        { "two signs", "+-1,2", std::nullopt },
        { "three numbers", "1,2,3", std::nullopt },
        { "letters", "10,abc", std::nullopt },
        { "a fraction", "10.5,2", std::nullopt },
        { "past 32 bits", "2147483648,0", std::nullopt },
        { "a space inside a number", "1 0,2", std::nullopt },
        { "empty", "", std::nullopt },
        { "not UTF-8", "1\xff,2", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_place(c.text), c.place) << c.name;
}

TEST(PlaceText, WritesWithoutSpacesAndReadsBack)
{
    EXPECT_EQ(place_text({ -1200, 45 }), "-1200,45");
    // The lowest 32-bit value is built by subtraction because 2147483648 alone does not fit a
    // 32-bit int.
    EXPECT_EQ(parse_place(place_text({ -2147483647 - 1, 7 })), (shell::Point { -2147483647 - 1, 7 }));
}

}
}

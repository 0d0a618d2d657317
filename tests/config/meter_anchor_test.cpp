/*
 * Checks that a meter anchor setting is matched exactly and in lower case after trimming blanks,
 * and that a missing or unknown value gives Top.
 */
#include "config/meter_anchor.h"

#include <gtest/gtest.h>

namespace ky::config {
namespace {

TEST(MeterAnchor, parses_the_setting)
{
    struct Case {
        std::optional<std::string_view> setting;
        MeterAnchor expected;
    };
    // The value \xff is not valid UTF-8 and must fall back like other unknown text.
    const Case cases[] = {
        { std::nullopt, MeterAnchor::Top },
        { "", MeterAnchor::Top },
        { "top", MeterAnchor::Top },
        { "middle", MeterAnchor::Middle },
        { "  bottom\t", MeterAnchor::Bottom },
        { "Bottom", MeterAnchor::Top },
        { "bottomx", MeterAnchor::Top },
        { "\xff", MeterAnchor::Top },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(none)"));
        EXPECT_EQ(parse_meter_anchor(c.setting), c.expected);
    }
}

}
}

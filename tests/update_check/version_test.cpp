/*
 * Checks how version texts are parsed, compared and shortened for display or use elsewhere.
 * parse_version yields three numbers and a pre-release flag or nothing, and is_newer is held to
 * the same reading of both its texts. without_v_prefix is checked apart, since it neither trims
 * nor validates.
 */
#include "update_check/version.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::update_check {
namespace {

TEST(Version, parses_one_to_three_parts_with_an_optional_pre_release)
{
    // The first dash ends the numbers: "1.2-rc.1.2.3" gives 1, 2, 0 and the flag, and the dots
    // after the dash count for nothing. 18446744073709551615 is the largest 64-bit value; one more
    // is refused, not wrapped.
    struct Case {
        char const* text;
        std::optional<Version> expected;
    } const cases[] = {
        { "1.2.3", Version { 1, 2, 3, false } },
        { "v1.2.3", Version { 1, 2, 3, false } },
        { "V1.2.3", Version { 1, 2, 3, false } },
        { "vVv1.2.3", Version { 1, 2, 3, false } },
        { "  v1.2.3\n", Version { 1, 2, 3, false } },
        { "1", Version { 1, 0, 0, false } },
        { "2.5", Version { 2, 5, 0, false } },
        { "+1.+2.3", Version { 1, 2, 3, false } },
        { "1.2.3-beta", Version { 1, 2, 3, true } },
        { "1.2.3-", Version { 1, 2, 3, true } },
        { "1.2-rc.1.2.3", Version { 1, 2, 0, true } },
        { "18446744073709551615.0.1", Version { 18446744073709551615ull, 0, 1, false } },
        { "18446744073709551616.0.1", std::nullopt },
        { "1.2.3.4", std::nullopt },
        { "1..2", std::nullopt },
        { "", std::nullopt },
        { "v", std::nullopt },
        { "1.x", std::nullopt },
        { "1.+", std::nullopt },
        { "1.2.", std::nullopt },
        { ".1", std::nullopt },
        { "-1.2.3", std::nullopt },
        { "1.-2", std::nullopt },
        { "1. 2", std::nullopt },
        { "1.2.3+build", std::nullopt },
        { "１.2", std::nullopt },
        { "1.2\xff", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_version(c.text), c.expected);
    }
}

TEST(Version, newer_compares_the_triple_then_the_pre_release_flag)
{
    // Two pre-releases of the same triple count as equal, so rc2 is not newer than rc1. If either
    // text fails to parse the answer is false: 0.99999999999999999999 overflows, so even 1.0.0 is
    // not newer than it.
    struct Case {
        char const* latest;
        char const* running;
        bool newer;
    } const cases[] = {
        { "1.0.1", "1.0.0", true },
        { "1.0.0", "1.0.0", false },
        { "0.9.9", "1.0.0", false },
        { "1.0.1-beta", "1.0.0", true },
        { "1.2.3", "1.2.3-beta", true },
        { "1.2.3-beta", "1.2.3", false },
        { "1.2.3-rc2", "1.2.3-rc1", false },
        { "2", "1.9.9", true },
        { "1.10.0", "1.9.0", true },
        { "v1.0.1", "1.0.0", true },
        { "1.0.0", "0.99999999999999999999", false },
        { "1.2.3.4", "1.0.0", false },
        { "", "1.0.0", false },
        { "1.x", "1.0.0", false },
        { "1.0.1", "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.latest) + " over " + c.running);
        EXPECT_EQ(is_newer(c.latest, c.running), c.newer);
    }
}

TEST(Version, only_leading_v_characters_are_removed_for_the_latest_text)
{
    EXPECT_EQ(without_v_prefix("vv1.2.0"), "1.2.0");
    EXPECT_EQ(without_v_prefix("V1.2.0 "), "1.2.0 ");
    // The leading space hides the "v" here, whereas parse_version trims first.
    EXPECT_EQ(without_v_prefix(" v1.2.0"), " v1.2.0");
    EXPECT_EQ(without_v_prefix("vvv"), "");
}

}
}

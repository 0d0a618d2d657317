/*
 * Checks that siege messages of both forms, 05 E3 with one war and 07 E3 with a list of levels,
 * decode to the same structure of wars and artifacts. Each row pairs message bytes with an
 * Outcome, which holds either the decoded siege or the word for its refusal, so both kinds of
 * result go through one comparison.
 */
#include "capture/messages/abyss_siege.h"

#include "support/character_messages.h"
#include "support/decode_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace ky::capture {
namespace {

using combat::AbyssArtifact;
using combat::AbyssWar;
using test::Bytes;

// Times are in milliseconds; these two lie 7,200,000 apart, which is two hours.
constexpr std::int64_t SINCE = 1'765'000'000'000;
constexpr std::int64_t UNTIL = 1'765'007'200'000;

// The byte goes behind the finished frame and the length prefix stays as it was, so the message is
// one byte longer than it states.
Bytes with_byte_after(Bytes message)
{
    message.push_back(0x00);
    return message;
}

TEST(AbyssSiege, wars_and_artifacts_in_message_order)
{
    struct Case {
        char const* name;
        Bytes message;
        test::Outcome<AbyssSiege> expected;
    };
    // Messages give the event first, while AbyssWar gives it last, after start and end. A time
    // that is absent or zero is 0, and an end may stand without a start. AbyssArtifact holds the
    // event, the owner and the byte as sent, so 5 gives owner 3 and still shows 5. The refused
    // times are one millisecond before 2020 and exactly 2100. The nine-level message ends at its
    // count, so the count is checked before a level is read.
    Case const cases[] = {
        { "05 E3: a war with both times", test::abyss_siege_message({ 101, SINCE, UNTIL }, { { 101, 1 } }),
            AbyssSiege { { AbyssWar { SINCE, UNTIL, 101 } }, { AbyssArtifact { 101, 1, 1 } } } },
        { "05 E3: a war of 15 bytes has no end", test::abyss_siege_message({ 101, SINCE }, { { 101, 2 } }),
            AbyssSiege { { AbyssWar { SINCE, 0, 101 } }, { AbyssArtifact { 101, 2, 2 } } } },
        { "a war without a start or an end", test::abyss_siege_message({ 101, 0 }, { { 202, 2 } }),
            AbyssSiege { { AbyssWar { 0, 0, 101 } }, { AbyssArtifact { 202, 2, 2 } } } },
        { "a war without a start but with an end", test::abyss_siege_message({ 101, 0, UNTIL }, { { 202, 2 } }),
            AbyssSiege { { AbyssWar { 0, UNTIL, 101 } }, { AbyssArtifact { 202, 2, 2 } } } },
        { "an owner byte of 5 is kept as owner 3", test::abyss_siege_message({ 101, SINCE }, { { 101, 5 }, { 102, 0 } }),
            AbyssSiege { { AbyssWar { SINCE, 0, 101 } }, { AbyssArtifact { 101, 3, 5 }, AbyssArtifact { 102, 0, 0 } } } },
        { "07 E3: three levels of both forms",
            test::abyss_levels_message({ { 101, SINCE, UNTIL }, { 102, 0 }, { 103, SINCE } }, { { 103, 1 } }),
            AbyssSiege { { AbyssWar { SINCE, UNTIL, 101 }, AbyssWar { 0, 0, 102 }, AbyssWar { SINCE, 0, 103 } }, { AbyssArtifact { 103, 1, 1 } } } },
        { "an event of 1,000,000", test::abyss_siege_message({ 1'000'000, SINCE }, { { 101, 1 } }), "siege_layout" },
        { "a start before 2020", test::abyss_siege_message({ 101, 1'577'836'799'999 }, { { 101, 1 } }), "siege_layout" },
        { "an artifact of event 0", test::abyss_siege_message({ 101, SINCE }, { { 0, 1 } }), "siege_layout" },
        { "no artifacts", test::abyss_siege_message({ 101, SINCE }, {}), "siege_layout" },
        { "a byte after the artifacts", with_byte_after(test::abyss_siege_message({ 101, SINCE }, { { 101, 1 } })), "siege_layout" },
        { "an end of 2100", test::abyss_siege_message({ 101, SINCE, 4'102'444'800'000 }, { { 101, 1 } }), "siege_layout" },
        { "07 E3 whose head is not zero", test::message(0xE307, Bytes { 0x01, 0x00, 0x01 }), "siege_head_not_zero" },
        { "07 E3 with nine levels", test::message(0xE307, Bytes { 0x00, 0x00, 0x09 }), "siege_level_count" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::outcome_of(decode_abyss_siege(make_message(c.message))), c.expected);
    }
}

}
}

/*
 * Checks that name_spans gathers the names found by several scanners into one list of byte ranges.
 * The first test compares the text under the spans for different kinds of message, the second the
 * order and bounds of the ranges.
 */
#include "capture/messages/name_spans.h"

#include "support/identity_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// The texts the spans cover.
std::vector<std::string> texts(Bytes const& message)
{
    // Cuts the text out of the message itself, so a span that is off by a byte shows up as a wrong
    // name.
    std::vector<std::string> out;
    for (NameSpan const& span : name_spans(message))
        out.emplace_back(message.begin() + static_cast<std::ptrdiff_t>(span.start), message.begin() + static_cast<std::ptrdiff_t>(span.end));
    return out;
}

TEST(NameSpans, every_scanner_adds_its_names_once)
{
    test::SummonSpawnFields spawn;
    spawn.name = "Ember";
    spawn.kind = 0x1A;
    struct Case {
        char const* what;
        Bytes message;
        std::vector<std::string> names;
    };
    // Repeats are judged by range and not by text: three scanners hitting the same bytes give one
    // Fenn, two records with that name give two.
    Case const cases[] = {
        { "no names", test::message(0x0177, Bytes(40, 0x10)), {} },
        { "a player spawn, found by three scanners", test::player_spawn_message(4'321, "Fenn"), { "Fenn" } },
        { "a summon spawn", test::summon_spawn_message(spawn), { "Ember" } },
        { "a summon owner's name", test::summon_owner_message(500, 401, "Cato"), { "Cato" } },
        { "the same name twice", test::message(0x0177, test::join({ test::player_record(4'321, "Fenn"), test::player_record(4'322, "Fenn") })),
            { "Fenn", "Fenn" } },
        { "a spawn list and a self record",
            test::message(0x0177, test::join({ test::spawn_list_record(4'321, 700, 1'003, "Gale"), test::self_record({}) })), { "Gale", "Alda" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(texts(c.message), c.names);
    }
}

TEST(NameSpans, spans_are_sorted_inside_the_message_without_repeats)
{
    Bytes const message = test::message(0x0177, test::join({ test::self_record({}), test::player_record(4'321, "Fenn"), test::spawn_list_record(4'321, 700, 1'003, "Gale") }));
    auto const spans = name_spans(message);
    // One span for each of the three joined records.
    ASSERT_EQ(spans.size(), 3u);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_LT(spans[i].start, spans[i].end);
        EXPECT_LE(spans[i].end, message.size());
        // Strictly rising neighbours prove both the sorting and the absence of repeats.
        if (i > 0)
            EXPECT_LT(spans[i - 1], spans[i]);
    }
}

}
}

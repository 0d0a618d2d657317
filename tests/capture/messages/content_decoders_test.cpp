// The content entries of 0C 61 and the whole board of 0B 61: each entry kind,
// the limits of a message's entries, the board's run found among other bytes,
// and the odyle energy found on its own.

#include "capture/messages/content_decoders.h"
#include "support/progress_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::capture {
namespace {

using combat::ContentEntries;
using combat::OdyleEnergy;
using test::Bytes;
using test::join;

constexpr std::int64_t CONTENT_TIME = 1'765'900'000'000;
constexpr std::int32_t ODYLE = 60'000'001;

std::span<const std::uint8_t> message_body(Bytes const& message) { return make_message(message).body(); }

// The kinds behave like flags: 1 is a time, 2 an added time, 4 a count and 8 an extra. Kinds 0, 4,
// 8 and 12 fill one entry of the first list, and kinds 1, 2 and 3 fill one in each of the other
// two, with 0 for a value that was not sent. Kind 5 would mix a count with a time and is refused.
TEST(ContentEntries, each_kind_goes_into_its_lists_and_a_bad_entry_fails)
{
    struct Case {
        char const* name;
        Bytes entry;
        std::optional<ContentEntries> expected;
    };
    // Ids from 1 to 99,999,999 and counts up to 1,000,000 pass, and the cases sit on both sides of
    // these limits. In the handwritten entries the kind byte is followed by the id in four bytes,
    // low byte first. The first of them then has two bytes of a time, and the second ends on 0x80,
    // whose high bit promises another varint byte.
    Case const cases[] = {
        { "kind 0: a count of nothing", test::content_entry({ .kind = 0, .id = 7 }), ContentEntries { { { 7, 0, 0 } }, {}, {} } },
        { "kind 1: a time", test::content_entry({ .kind = 1, .id = 7, .time = CONTENT_TIME }), ContentEntries { {}, { { 7, CONTENT_TIME } }, { { 7, 0 } } } },
        { "kind 2: an added time", test::content_entry({ .kind = 2, .id = 7, .added = CONTENT_TIME }), ContentEntries { {}, { { 7, 0 } }, { { 7, CONTENT_TIME } } } },
        { "kind 3: both times", test::content_entry({ .kind = 3, .id = 7, .time = CONTENT_TIME, .added = CONTENT_TIME + 1 }),
            ContentEntries { {}, { { 7, CONTENT_TIME } }, { { 7, CONTENT_TIME + 1 } } } },
        { "kind 4: a count", test::content_entry({ .kind = 4, .id = 7, .count = 3 }), ContentEntries { { { 7, 3, 0 } }, {}, {} } },
        { "kind 8: an extra", test::content_entry({ .kind = 8, .id = 7, .extra = 2 }), ContentEntries { { { 7, 0, 2 } }, {}, {} } },
        { "kind 12: both, up to 1,000,000", test::content_entry({ .kind = 12, .id = 99'999'999, .count = 1'000'000, .extra = 4 }),
            ContentEntries { { { 99'999'999, 1'000'000, 4 } }, {}, {} } },
        { "a count of 1,000,001", test::content_count(7, 1'000'001), std::nullopt },
        { "an unknown kind", test::content_entry({ .kind = 5, .id = 7 }), std::nullopt },
        { "content id 0", test::content_count(0, 1), std::nullopt },
        { "content id 100,000,000", test::content_count(100'000'000, 1), std::nullopt },
        { "a negative content id", test::content_count(-5, 1), std::nullopt },
        { "a time cut short", Bytes { 0x01, 0x07, 0x00, 0x00, 0x00, 0x01, 0x02 }, std::nullopt },
        { "a varint running past the end", Bytes { 0x04, 0x07, 0x00, 0x00, 0x00, 0x80 }, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Reads one entry from offset 0.
        auto const run = parse_content_counts(c.entry, 0, 1);
        ASSERT_EQ(run.has_value(), c.expected.has_value());
        if (!run)
            continue;
        EXPECT_EQ(run->entries, *c.expected);
        // The end is the offset behind the last entry read; reaching the entry's size shows that
        // no byte was left over.
        EXPECT_EQ(run->end, c.entry.size());
    }
}

TEST(ContentCounts, reads_its_entries_with_at_most_five_bytes_after_them)
{
    struct Case {
        char const* name;
        Bytes message;
        char const* rejection; // nullptr: decoded
        std::size_t counts;
        std::optional<OdyleEnergy> odyle;
    };
    Bytes const two[] = { test::content_count(7, 1), test::content_count(ODYLE, 300, 20) };
    // The first argument of content_counts_message is the count byte, which may differ from the
    // number of entries given, and the last is how many bytes follow them. An odyle energy of
    // 100,001 is still a valid content count, so the entry is kept in the list and only the odyle
    // value is absent.
    Case const cases[] = {
        { "a count byte of 0 reads one entry", test::content_counts_message(0, { two[0] }, 5), nullptr, 1, std::nullopt },
        { "two entries and the odyle energy", test::content_counts_message(2, { two[0], two[1] }), nullptr, 2, OdyleEnergy { 300, 20 } },
        { "five bytes after the entries", test::content_counts_message(1, { two[0] }, 5), nullptr, 1, std::nullopt },
        { "six bytes after the entries", test::content_counts_message(1, { two[0] }, 6), "bytes_after_entries", 0, std::nullopt },
        { "odyle energy of 100,001 is absent", test::content_counts_message(1, { test::content_count(ODYLE, 100'001, 1) }), nullptr, 1, std::nullopt },
        { "odyle energy of 100,000", test::content_counts_message(1, { test::content_count(ODYLE, 100'000, 100'000) }), nullptr, 1,
            OdyleEnergy { 100'000, 100'000 } },
        { "fewer entries than counted", test::content_counts_message(3, { two[0], two[1] }), "bad_entry", 0, std::nullopt },
        { "an empty body", test::message(0x610C), "truncated", 0, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const report = decode_content_counts(make_message(c.message));
        // A refused message has no report to look at, so the case ends here.
        if (c.rejection) {
            ASSERT_FALSE(report);
            EXPECT_EQ(report.error().message(), c.rejection);
            continue;
        }
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_EQ(report->entries.counts.size(), c.counts);
        EXPECT_EQ(report->odyle, c.odyle);
    }
}

// Unlike the content entries message, the board has no rejection: when no run qualifies, the
// report has empty lists and at most an odyle energy found by a separate search.
TEST(ContentBoard, takes_the_first_run_that_fills_the_body_and_holds_the_odyle_entry)
{
    Bytes const odyle = test::content_count(ODYLE, 40, 2);
    Bytes const other = test::content_time(900, CONTENT_TIME);
    struct Case {
        char const* name;
        Bytes message;
        std::size_t counts;
        std::size_t times;
        std::optional<OdyleEnergy> odyle;
    };
    // A count of 1 ahead of two entries gives a run that stops before the end of the body, so its
    // lists stay empty although the odyle entry is still found. With odyle values over the limit
    // the run itself is accepted, which is why one count is expected there, but no energy is
    // reported.
    Case const cases[] = {
        { "a run behind its count", test::content_board_message({}, 2, { other, odyle }), 1, 1, OdyleEnergy { 40, 2 } },
        { "a run behind other bytes", test::content_board_message({ 0xEE, 0x00, 0x31 }, 2, { odyle, other }), 1, 1, OdyleEnergy { 40, 2 } },
        { "a run that does not reach the end is not taken, the odyle entry is found alone",
            test::content_board_message({}, 1, { odyle, other }), 0, 0, OdyleEnergy { 40, 2 } },
        { "a run without the odyle entry is not taken", test::content_board_message({}, 1, { other }), 0, 0, std::nullopt },
        { "a run whose odyle values are too large: searched on, none", test::content_board_message({}, 1, { test::content_count(ODYLE, 100'001, 0) }), 1,
            0, std::nullopt },
        { "an empty body", test::message(0x610B), 0, 0, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ContentReport const report = decode_content_board(make_message(c.message));
        EXPECT_EQ(report.entries.counts.size(), c.counts);
        EXPECT_EQ(report.entries.times.size(), c.times);
        EXPECT_EQ(report.odyle, c.odyle);
    }
}

TEST(ContentBoard, the_odyle_search_takes_the_first_plausible_entry)
{
    // The value 200,000 is over the odyle limit, so the search has to go on to the next entry with
    // the same id. That one is of kind 4 and sends no extra, which gives 8 and 0.
    Bytes const body = join({ Bytes { 0x10, 0x20 }, test::content_count(ODYLE, 200'000, 0), test::content_entry({ .kind = 4, .id = ODYLE, .count = 8 }) });
    ContentReport const report = decode_content_board(make_message(test::message(0x610B, body)));
    EXPECT_EQ(report.odyle, (OdyleEnergy { 8, 0 }));
    // No run was accepted, so the energy found alone must not be added to the lists.
    EXPECT_TRUE(report.entries.counts.empty());
}

TEST(ContentBoard, a_longest_message_of_entries_that_parse_from_almost_every_start_finds_its_run)
{
    // Kind-0 entries of content 1 parse at four of every five bytes and chain
    // on, so nearly every offset of the leading bytes starts a run worth a look;
    // the run the board states is the last 1,000 entries.
    Bytes const filler = test::content_entry({ .kind = 0, .id = 1 });
    // A filler entry is the bytes 00 01 00 00 00. Reading on from its third, fourth or fifth byte
    // gives the ids 16,777,216, 65,536 and 256, all within the limit; its second byte gives kind 1
    // with id 0, which is refused. With the odyle entry added below, the run has the 1,000 entries
    // it states.
    std::vector<Bytes> entries(999, filler);
    entries.push_back(test::content_count(ODYLE, 5, 6));
    // Measured without leading bytes, so that the loop below can work out how much filler still
    // fits.
    std::size_t const run_body = make_message(test::content_board_message({}, 1'000, entries)).body().size();
    Bytes leading;
    // Adds whole filler entries, so the leading bytes stay aligned with the pattern, and stops
    // when one more would take the body past the 65,500 bound with 2 bytes to spare.
    while (leading.size() + filler.size() + run_body + 2 <= 65'500)
        leading.insert(leading.end(), filler.begin(), filler.end());
    Bytes const message = test::content_board_message(leading, 1'000, entries);
    // Guards the test itself: with a much shorter body it would pass without trying the search on
    // many starts.
    ASSERT_GE(message_body(message).size(), 65'000u);
    ContentReport const report = decode_content_board(make_message(message));
    // Exactly 1,000 shows that the run behind the stated count was taken, not one of the many that
    // begin in the filler.
    EXPECT_EQ(report.entries.counts.size(), 1'000u);
    EXPECT_EQ(report.odyle, (OdyleEnergy { 5, 6 }));
}

}
}

/*
 * Checks how a byte stream is cut into length-prefixed frames and how compressed bundles in it are
 * unpacked. Tests build wire bytes, pass them to split_frames for live traffic or
 * split_inner_frames for unpacked contents, and compare spans and consumed counts. Spans are
 * offsets, so body_of needs the same buffer again to find the bytes decompress_bundle takes.
 * Unpacking draws on a per-thread budget that outlives a test, so tests that unpack reset it
 * first.
 */
#include "capture/stream/framing.h"
#include "support/temp_dir.h"
#include "support/wire.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace ky::framing {
namespace {

using test::Bytes;

Bytes filled(std::size_t size, std::uint8_t value = 0x38)
{
    return Bytes(size, value);
}

// A frame with a given total size and a body of `value` bytes.
Bytes frame_of_total(std::size_t total, std::uint8_t value = 0x38)
{
    // The length counts the body plus four; try each header size.
    for (std::size_t header = 1; header <= 5; ++header) {
        // A frame's total is its length minus 4 plus the header's own bytes, so the header size
        // must be guessed first. For 65,535 the guesses 1 and 2 give 65,538 and 65,537, which take
        // three bytes; guess 3 gives 65,536, which takes three as well and fits.
        Bytes length = test::varint(static_cast<std::uint32_t>(total - header + 4));
        if (length.size() == header)
            return test::join({ length, filled(total - header, value) });
    }
    // Some totals have no encoding: 125 would need length 128 in one byte or 127 in two. The
    // failure is recorded without stopping the calling test.
    ADD_FAILURE() << "no header size fits " << total;
    return {};
}

// The first `count` bytes of a frame: a frame still arriving.
Bytes head_of(const Bytes& bytes, std::size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// Puts a result on one line for failure messages: one compressed frame of three bytes reads
// "consumed 3: [0,3 h1 z]".
std::string describe(const SplitResult& result)
{
    std::string text = "consumed " + std::to_string(result.consumed) + ":";
    for (const auto& span : result.frames)
        text += " [" + std::to_string(span.start) + "," + std::to_string(span.end) + " h" + std::to_string(span.header_len) + (span.compressed ? " z]" : "]");
    return text;
}

// Spans are start, exclusive end, header size and compressed flag. consumed is checked separately
// because it also counts skipped bytes.
struct SplitCase {
    const char* name;
    Bytes input;
    std::vector<FrameSpan> frames;
    std::size_t consumed;
};

// At a position there are three outcomes: a whole frame is listed, noise is stepped over, and
// something that may still be completed stops the split with consumed left at its start. So 07 11
// 22 gives 0, being one byte short of a four-byte frame, while 01 02 03 gives 3, as lengths below
// 4 are skipped.
TEST(Framing, split_frames_edge_cases)
{
    // Length 20,001 with its three-byte header makes a frame of 20,000 bytes. That is too large to
    // await as a plain frame, so the announced raw size decides: 500,000 is awaited, 0 and
    // 2,000,000 are not. Once A1 is skipped, 9C 01 reads as length 156, a frame of 154 bytes still
    // arriving, so those cases consume exactly 1.
    Bytes bundle_20000_raw_500000 = test::join({ test::varint(20'000 + 4 - 3), test::bundle_body(500'000, filled(10)) });
    Bytes bundle_20000_raw_0 = test::join({ test::varint(20'000 + 4 - 3), test::bundle_body(0, filled(10)) });
    Bytes bundle_20000_raw_2000000 = test::join({ test::varint(20'000 + 4 - 3), test::bundle_body(2'000'000, filled(10)) });
    // 20 A1 07 are the first three of the four raw-size bytes of 500,000. Without the fourth the
    // size cannot be judged, and the frame is skipped.
    Bytes bundle_20000_five_body_bytes = test::join({ test::varint(20'000 + 4 - 3), Bytes { 0xFF, 0xFF, 0x20, 0xA1, 0x07 } });
    // The TLS header announces 16 bytes, so the record covers 5 + 16 = 21 and the frame 05 AA
    // starts at 21.
    Bytes tls_with_16 = test::join({ Bytes { 0x17, 0x03, 0x03, 0x00, 0x10 }, filled(16, 0x99), Bytes { 0x05, 0xAA } });
    Bytes tls_short = test::join({ Bytes { 0x17, 0x03, 0x03, 0x00, 0x10 }, filled(10, 0x99) });
    // Version 03 05 is not taken for TLS, so 17 is an ordinary length: 23 - 4 + 1 = 20 bytes,
    // exactly what is given.
    Bytes tls_bad_version = test::join({ Bytes { 0x17, 0x03, 0x05 }, filled(17, 0x01) });

    const SplitCase cases[] = {
        { "empty", {}, {}, 0 },
        { "one_byte_frame_05_AA", { 0x05, 0xAA }, { { 0, 2, 1, false } }, 2 },
        { "lone_04_is_an_empty_frame", { 0x04 }, { { 0, 1, 1, false } }, 1 },
        { "lengths_below_4_are_skipped", { 0x01, 0x02, 0x03 }, {}, 3 },
        { "zero_bytes_are_skipped", { 0x00, 0x00, 0x05, 0xAA, 0x00 }, { { 2, 4, 1, false } }, 5 },
        { "two_byte_length_80_01", test::join({ Bytes { 0x80, 0x01 }, filled(124) }), { { 0, 126, 2, false } }, 126 },
        { "zero_length_80_00_skipped_with_5_bytes_left", { 0x80, 0x00, 0x00, 0x00, 0x00 }, {}, 5 },
        { "zero_length_80_00_waits_near_the_end", { 0x80, 0x00 }, {}, 0 },
        { "length_cut_at_last_byte", { 0x05, 0xAA, 0x80 }, { { 0, 2, 1, false } }, 2 },
        { "one_byte_short_of_a_frame", { 0x07, 0x11, 0x22 }, {}, 0 },
        { "exactly_one_frame", { 0x07, 0x11, 0x22, 0x33 }, { { 0, 4, 1, false } }, 4 },
        { "two_frames", { 0x05, 0xAA, 0x06, 0xBB, 0xCC }, { { 0, 2, 1, false }, { 2, 5, 1, false } }, 5 },
        { "tls_record_skipped_whole", tls_with_16, { { 21, 23, 1, false } }, 23 },
        { "tls_record_incomplete_stops_at_it", tls_short, {}, 0 },
        { "tls_lookalike_is_a_frame_of_23", tls_bad_version, { { 0, 20, 1, false } }, 20 },
        { "frame_of_65535_accepted", frame_of_total(65'535), { { 0, 65'535, 3, false } }, 65'535 },
        { "incomplete_plausible_bundle_waits", bundle_20000_raw_500000, {}, 0 },
        { "incomplete_bundle_raw_0_is_skipped", bundle_20000_raw_0, {}, 1 },
        { "incomplete_bundle_raw_2000000_is_skipped", bundle_20000_raw_2000000, {}, 1 },
        { "incomplete_bundle_five_body_bytes_is_skipped", bundle_20000_five_body_bytes, {}, 1 },
        { "incomplete_plain_16384_waits", head_of(frame_of_total(16'384), 100), {}, 0 },
        { "body_FF_alone_is_plain", { 0x05, 0xFF }, { { 0, 2, 1, false } }, 2 },
        { "body_FF_FF_is_compressed", { 0x06, 0xFF, 0xFF }, { { 0, 3, 1, true } }, 3 },
    };

    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = split_frames(c.input);
        EXPECT_EQ(result.frames, c.frames) << describe(result);
        EXPECT_EQ(result.consumed, c.consumed) << describe(result);
    }
}

TEST(Framing, frame_of_65536_is_noise_live_but_a_frame_in_a_bundle)
{
    Bytes big = frame_of_total(65'536);
    auto live = split_frames(big);
    // Only a frame at offset 0 is ruled out. The length 65,537 is 81 80 04, and after 81 is
    // skipped 80 04 reads as 512, so later bytes can still yield frames.
    for (const auto& span : live.frames)
        EXPECT_NE(span.start, 0u) << describe(live);
    EXPECT_GE(live.consumed, 1u);

    auto inner = split_inner_frames(big);
    EXPECT_EQ(inner.frames, (std::vector<FrameSpan> { { 0, 65'536, 3, false } }));
    EXPECT_EQ(inner.consumed, 65'536u);
}

TEST(Framing, incomplete_plain_frame_above_16384_is_skipped)
{
    // One byte above the largest plain frame that is awaited. Without such a bound a false length
    // in noise would hold up the stream until that many bytes had come.
    Bytes head = head_of(frame_of_total(16'385), 100);
    EXPECT_GE(split_frames(head).consumed, 1u);
}

// Unlike split_frames, this splitter does not search on after trouble: an unreadable length or a
// frame past the end stops it, and the frames found before are kept. The 05 AA after 80 00 is
// therefore not listed. TLS gets no special treatment: 17 asks for 20 bytes, five are there, and
// nothing is consumed.
TEST(Framing, split_inner_frames_edge_cases)
{
    const SplitCase cases[] = {
        { "empty", {}, {}, 0 },
        { "zero_bytes_and_two_frames", { 0x00, 0x05, 0xAA, 0x06, 0xBB, 0xCC }, { { 1, 3, 1, false }, { 3, 6, 1, false } }, 6 },
        { "invalid_length_stops", { 0x05, 0xAA, 0x80, 0x00, 0x05, 0xAA }, { { 0, 2, 1, false } }, 2 },
        { "overlong_length_stops", { 0x05, 0xAA, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, { { 0, 2, 1, false } }, 2 },
        { "incomplete_length_stops", { 0x05, 0xAA, 0x80 }, { { 0, 2, 1, false } }, 2 },
        { "length_below_4_skips", { 0x02, 0x05, 0xAA }, { { 1, 3, 1, false } }, 3 },
        { "frame_past_end_stops", { 0x05, 0xAA, 0x09, 0x01 }, { { 0, 2, 1, false } }, 2 },
        { "tls_header_is_not_skipped", { 0x17, 0x03, 0x03, 0x00, 0x01 }, {}, 0 },
        { "nested_bundle_marked", { 0x0A, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00 }, { { 0, 7, 1, true } }, 7 },
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = split_inner_frames(c.input);
        EXPECT_EQ(result.frames, c.frames) << describe(result);
        EXPECT_EQ(result.consumed, c.consumed) << describe(result);
    }
}

struct StartCase {
    const char* name;
    Bytes input;
    std::optional<std::size_t> expected;
};

// A start is believed on what follows it. One whole plain frame is too little and two are enough,
// while a bundle with a plausible raw size counts even alone or as a cut-off second frame. A wrong
// opcode or a cut-off plain frame in second place rejects the start.
TEST(Framing, find_frame_start_cases)
{
    Bytes first = test::message(0x3804, Bytes { 1, 2, 3 });
    Bytes second = test::message(0x382A, Bytes { 4, 5 });
    Bytes third_plain = test::message(0x3701, Bytes { 6 });
    Bytes plausible_bundle = test::frame(test::bundle_body(100, Bytes { 0x10, 0x41 }));
    Bytes wrong_opcode = test::message(0x3804, Bytes { 1 });
    // The message is 07 04 38 01: a one-byte length, then the opcode low byte first. Index 2 is
    // the opcode's second byte.
    wrong_opcode[2] = 0x12;
    Bytes big_third_head = head_of(frame_of_total(16'385), 20);
    Bytes ok_third_head = head_of(frame_of_total(16'384), 20);

    // The filler 01 is a length below 4 and starts no frame, so the true start lies right behind
    // it. Offset 8,191 is the last one searched.
    const StartCase cases[] = {
        { "empty", {}, std::nullopt },
        { "two_frames_after_zero_bytes", test::join({ Bytes { 0, 0 }, first, second }), 2 },
        { "lone_plain_frame_at_end_is_not_enough", first, std::nullopt },
        { "lone_plausible_bundle_at_end_is_accepted", plausible_bundle, 0 },
        { "three_frames_after_noise", test::join({ Bytes { 0x01, 0x02 }, first, second, third_plain }), 2 },
        { "second_frame_with_wrong_opcode_rejects", test::join({ first, wrong_opcode, third_plain }), std::nullopt },
        { "incomplete_first_frame_rejects", head_of(first, first.size() - 1), std::nullopt },
        { "incomplete_second_plain_frame_rejects", test::join({ first, head_of(second, second.size() - 1) }), std::nullopt },
        { "incomplete_second_bundle_accepts", test::join({ first, head_of(plausible_bundle, plausible_bundle.size() - 1) }), 0 },
        { "incomplete_third_plain_within_16384_accepts", test::join({ first, second, ok_third_head }), 0 },
        { "incomplete_third_plain_above_16384_rejects", test::join({ first, second, big_third_head }), std::nullopt },
        { "start_after_8192_is_not_searched", test::join({ Bytes(8'192, 0x01), first, second, third_plain }), std::nullopt },
        { "start_at_8191_is_searched", test::join({ Bytes(8'191, 0x01), first, second, third_plain }), 8'191 },
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_frame_start(c.input), c.expected);
    }
}

// Bundles are left out, while plain frames are listed beside the gaps without merging, so 0 to 2
// and 2 to 10 stay separate. An empty stream gives no range at all.
TEST(Framing, unframed_spans_lists_gaps_and_plain_frames)
{
    std::vector<FrameSpan> spans { { 2, 10, 1, false }, { 10, 30, 1, true } };
    EXPECT_EQ(unframed_spans(spans, 40), (std::vector<ByteRange> { { 0, 2 }, { 2, 10 }, { 30, 40 } }));
    EXPECT_EQ(unframed_spans({}, 5), (std::vector<ByteRange> { { 0, 5 } }));
    EXPECT_TRUE(unframed_spans({}, 0).empty());
}

Bytes read_fixture(const std::string& name)
{
    auto text = test::read_file(std::filesystem::path(KY_SOURCE_DIR) / "tests/capture/stream/fixtures/lz4" / name);
    return Bytes(text.begin(), text.end());
}

// Returns a view, so the buffer must outlive it and be the one the span was cut from. For { 0, 7,
// 1, true } it starts at 1 and holds 6 bytes, with the FF FF mark still in front.
std::span<const std::uint8_t> body_of(std::span<const std::uint8_t> buffer, const FrameSpan& span)
{
    return buffer.subspan(span.start + span.header_len, span.end - span.start - span.header_len);
}

// Bundles compressed by python3-lz4 (see fixtures/lz4/make_fixtures.py).
TEST(Framing, decodes_bundles_from_an_outside_compressor)
{
    for (const char* name : { "messages_fast", "repeats_high", "nested" }) {
        SCOPED_TRACE(name);
        Bytes stream = read_fixture(std::string(name) + ".bundle");
        Bytes raw = read_fixture(std::string(name) + ".raw");
        ASSERT_FALSE(stream.empty());

        auto split = split_frames(stream);
        ASSERT_EQ(split.frames.size(), 1u);
        ASSERT_TRUE(split.frames[0].compressed);
        reset_bundle_budget();
        auto decoded = decompress_bundle(body_of(stream, split.frames[0]));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, raw);
        auto inner = split_inner_frames(*decoded);
        EXPECT_EQ(inner.consumed, decoded->size());
    }
}

TEST(Framing, bundle_inside_a_bundle_decodes_to_its_messages)
{
    Bytes stream = read_fixture("nested.bundle");
    Bytes inner_raw = read_fixture("nested_inner.raw");
    reset_bundle_budget();

    auto outer = split_frames(stream);
    ASSERT_EQ(outer.frames.size(), 1u);
    auto outer_bytes = decompress_bundle(body_of(stream, outer.frames[0]));
    ASSERT_TRUE(outer_bytes.has_value());

    auto middle = split_inner_frames(*outer_bytes);
    ASSERT_EQ(middle.frames.size(), 3u);
    EXPECT_FALSE(middle.frames[0].compressed);
    ASSERT_TRUE(middle.frames[1].compressed);
    EXPECT_FALSE(middle.frames[2].compressed);

    auto innermost = decompress_bundle(body_of(*outer_bytes, middle.frames[1]));
    ASSERT_TRUE(innermost.has_value());
    EXPECT_EQ(*innermost, inner_raw);
    EXPECT_EQ(split_inner_frames(*innermost).frames.size(), 15u);
    // Both levels are charged at their raw size to one budget, so nesting does not renew it.
    EXPECT_EQ(bundle_budget(), BUNDLE_BUDGET - outer_bytes->size() - inner_raw.size());
}

TEST(Framing, bundles_under_one_frame_share_the_budget)
{
    // Nine inner bundles each announcing 1,000,000 bytes, packed into one outer bundle.
    Bytes million(1'000'000, 0x00);
    Bytes one_inner = test::bundle(million);
    Bytes inner_frames;
    for (int i = 0; i < 9; ++i)
        inner_frames.insert(inner_frames.end(), one_inner.begin(), one_inner.end());
    Bytes stream = test::bundle(inner_frames);

    reset_bundle_budget();
    auto outer = split_frames(stream);
    ASSERT_EQ(outer.frames.size(), 1u);
    auto contents = decompress_bundle(body_of(stream, outer.frames[0]));
    ASSERT_TRUE(contents.has_value());
    auto inner = split_inner_frames(*contents);
    ASSERT_EQ(inner.frames.size(), 9u);

    int decoded = 0;
    for (const auto& span : inner.frames) {
        if (decompress_bundle(body_of(*contents, span)))
            ++decoded;
    }
    // The outer bundle took its own size first, so seven whole inner bundles fit.
    EXPECT_EQ(decoded, 7);
    EXPECT_EQ(bundle_budget(), BUNDLE_BUDGET - contents->size() - 7'000'000);

    // With a fresh budget the ninth bundle unpacks, so its refusal above came from the budget and
    // not from its contents.
    reset_bundle_budget();
    EXPECT_TRUE(decompress_bundle(body_of(*contents, inner.frames[8])).has_value());
}

// Eight bundles of 1,000,000 bytes bring the budget to exactly 0, so it holds 8,000,000. A bundle
// that uses up the rest is accepted, and the next one is refused.
TEST(Framing, budget_is_checked_before_and_charged_even_on_failure)
{
    Bytes million(1'000'000, 0x07);
    Bytes good = test::bundle_body(1'000'000, test::lz4_block(million));

    reset_bundle_budget();
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(decompress_bundle(good).has_value());
    EXPECT_EQ(bundle_budget(), 0u);
    EXPECT_FALSE(decompress_bundle(good).has_value());

    // 999,999 left: a 1,000,000 bundle is refused and nothing is charged.
    reset_bundle_budget();
    Bytes filler(1, 0x01);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(decompress_bundle(good).has_value());
    ASSERT_TRUE(decompress_bundle(test::bundle_body(1, test::lz4_block(filler))).has_value());
    EXPECT_EQ(bundle_budget(), 999'999u);
    EXPECT_FALSE(decompress_bundle(good).has_value());
    EXPECT_EQ(bundle_budget(), 999'999u);

    // A block that does not decode still costs its announced size.
    reset_bundle_budget();
    // F0 01 announces 15 + 1 = 16 literals and none follow. Because failures are charged too, a
    // run of broken blocks also uses up the budget.
    EXPECT_FALSE(decompress_bundle(test::bundle_body(5'000, Bytes { 0xF0, 0x01 })).has_value());
    EXPECT_EQ(bundle_budget(), BUNDLE_BUDGET - 5'000);
}

struct BlockCase {
    const char* name;
    Bytes body;
    std::optional<Bytes> expected;
};

TEST(Framing, decompress_bundle_refuses_broken_blocks)
{
    // Token 0x10: one literal, then a match of 4 at the given offset; token 0xC0: the
    // twelve closing literals a well-formed block ends with.
    auto with_offset = [](std::uint8_t offset) {
        // With offset 1 the match repeats the byte just written, giving five 'A', and the twelve
        // 'z' make 17 bytes. Offset 2 would reach back before the single byte written so far.
        return test::join({ Bytes { 0x10, 'A', offset, 0x00, 0xC0 }, Bytes(12, 'z') });
    };
    Bytes decoded = test::join({ Bytes(5, 'A'), Bytes(12, 'z') });
    // The announced raw size is an upper bound: 16 has no room for the 17th byte, while 50 is
    // accepted with 17 delivered. F0 FF means at least 270 literals with a further length byte
    // missing, so its raw size of 300 leaves the truncation as the cause.
    const BlockCase cases[] = {
        { "six_bytes_or_fewer", { 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00 }, std::nullopt },
        { "raw_size_zero", test::bundle_body(0, with_offset(1)), std::nullopt },
        { "raw_size_above_limit", test::bundle_body(1'000'001, with_offset(1)), std::nullopt },
        { "good_block", test::bundle_body(17, with_offset(1)), decoded },
        { "fewer_bytes_than_announced", test::bundle_body(50, with_offset(1)), decoded },
        { "match_offset_zero", test::bundle_body(17, with_offset(0)), std::nullopt },
        { "match_offset_zero_with_room", test::bundle_body(50, with_offset(0)), std::nullopt },
        { "match_before_output_start", test::bundle_body(17, with_offset(2)), std::nullopt },
        { "output_past_capacity", test::bundle_body(16, with_offset(1)), std::nullopt },
        { "literals_past_input", test::bundle_body(10, Bytes { 0x50, 'a', 'b' }), std::nullopt },
        { "truncated_literal_length", test::bundle_body(300, Bytes { 0xF0, 0xFF }), std::nullopt },
        { "truncated_offset", test::bundle_body(10, Bytes { 0x10, 'A', 0x01 }), std::nullopt },
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_bundle_budget();
        EXPECT_EQ(decompress_bundle(c.body), c.expected);
    }
}

TEST(Framing, budget_is_per_thread)
{
    reset_bundle_budget();
    Bytes million(1'000'000, 0x07);
    ASSERT_TRUE(decompress_bundle(test::bundle_body(1'000'000, test::lz4_block(million))).has_value());
    std::size_t other_thread_budget = 0;
    // A new thread starts with a full budget whatever this one has spent. join() ends it before
    // the variable is read, so no lock is needed.
    std::thread([&] { other_thread_budget = bundle_budget(); }).join();
    EXPECT_EQ(other_thread_budget, BUNDLE_BUDGET);
    EXPECT_EQ(bundle_budget(), BUNDLE_BUDGET - 1'000'000);
}

}
}

namespace ky::framing {
namespace {

// Every cut of a stream into two reads finds the same frames as one read of the whole.
TEST(Framing, a_stream_cut_anywhere_gives_the_same_frames)
{
    Bytes stream = test::join({
        test::message(0x3801, Bytes { 1, 2, 3 }),
        Bytes { 0x00, 0x00 },
        Bytes { 0x17, 0x03, 0x03, 0x00, 0x04, 0xDE, 0xAD, 0xBE, 0xEF },
        test::bundle(test::join({ test::message(0x3802), test::message(0x3803, Bytes(200, 0x41)) })),
        test::message(0x8D10, Bytes(300, 0x07)),
        Bytes { 0x04 },
        test::message(0x3804, Bytes { 9 }),
    });
    auto whole = split_frames(stream);
    ASSERT_EQ(whole.consumed, stream.size());
    ASSERT_EQ(whole.frames.size(), 5u); // the TLS record is no frame

    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto first = split_frames(std::span(stream).first(cut));
        ASSERT_LE(first.consumed, cut);
        // The second read begins where the first stopped consuming, not at the cut, so an
        // unfinished frame is offered again from its first byte.
        auto second = split_frames(std::span(stream).subspan(first.consumed));
        std::vector<FrameSpan> frames = first.frames;
        for (FrameSpan span : second.frames) {
            // Spans are relative to their own read, so the second set is shifted by the bytes
            // consumed before it.
            span.start += first.consumed;
            span.end += first.consumed;
            frames.push_back(span);
        }
        EXPECT_EQ(frames, whole.frames);
        EXPECT_EQ(first.consumed + second.consumed, stream.size());
    }
}

}
}

/*
 * Fixes the byte layout of a serialised evidence slice, then has a separate reader confirm it. The
 * file is a header with the kept kinds, a table of pseudonyms and a list of messages, each with
 * its offset, a form byte and its data. Small hand-made slices pin each section byte by byte. The
 * last test goes the whole way, from ring packets through build and serialize to a Python process
 * whose JSON output is compared.
 */
#include "capture/evidence_slice_format.h"

#include "support/identity_records.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wire.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

Bytes range(Bytes const& bytes, std::size_t start, std::size_t length)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
}

// An LZ4 block of literals only, as an encoder that never looks for matches writes it.
Bytes literal_block(Bytes const& bytes)
{
    // The token's high half holds the literal count up to 15, and 15 means that more length bytes
    // follow, each 255 asking for another. For 300 bytes that is F0, FF, 1E: 15 + 255 + 30. The
    // low half stays 0, since a block's last sequence has no match.
    Bytes block;
    std::size_t const length = bytes.size();
    block.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(length, 15) << 4));
    if (length >= 15) {
        std::size_t rest = length - 15;
        for (; rest >= 255; rest -= 255)
            block.push_back(255);
        block.push_back(static_cast<std::uint8_t>(rest));
    }
    block.insert(block.end(), bytes.begin(), bytes.end());
    return block;
}

TEST(EvidenceSliceFormat, the_header_names_the_kept_kinds_and_an_empty_name_table)
{
    EvidenceSlice slice;
    slice.messages.push_back({ -1'860'000, test::message(0x382A, Bytes { 0x01 }) });
    Bytes const bytes = evidence_slice::serialize(slice);
    // Four bytes of magic, two of version, two for the count of 19, 38 of kinds and two for the
    // name count make 48. Numbers are little-endian, so kind 0x3804 reads 04 38.
    Bytes const header = test::join({ test::text("KYES"), test::u16_le(3), test::u16_le(19),
        Bytes { 0x04, 0x38, 0x05, 0x38, 0x1B, 0x92, 0x04, 0x8D, 0x23, 0x36, 0x21, 0x36, 0x41, 0x36, 0x42, 0x36, 0x40, 0x36, 0x44, 0x36,
            0x45, 0x36, 0x33, 0x36, 0x02, 0x97, 0x00, 0x61, 0x2A, 0x38, 0x2B, 0x38, 0x2C, 0x38, 0x4A, 0x36, 0x49, 0x36 },
        test::u16_le(0) });
    ASSERT_EQ(header.size(), 48u);
    EXPECT_EQ(range(bytes, 0, 48), header);
    EXPECT_EQ(range(bytes, 48, 4), test::u32_le(1));
    // The offset, then form 0 and the frame.
    EXPECT_EQ(range(bytes, 52, 4), (Bytes { 0x60, 0x9E, 0xE3, 0xFF }));
    // Offsets are signed: -1,860,000 is 0xFFE39E60 in two's complement, written low byte first.
    // After it come one form byte, a four-byte length and the frame.
    EXPECT_EQ(bytes.size(), 52u + 4 + 1 + 4 + slice.messages[0].bytes.size());
    EXPECT_EQ(range(bytes, 56, 5), (Bytes { 0x00, 0x04, 0x00, 0x00, 0x00 }));
}

TEST(EvidenceSliceFormat, names_are_written_in_byte_order_with_their_values)
{
    EvidenceSlice slice;
    // Given out of order on purpose. Byte order puts "ab" before "abc" and both before "b", unlike
    // the longest-first order used for blinding.
    slice.names = { { "b", 2 }, { "ab", 1 }, { "abc", 0 } };
    Bytes const bytes = evidence_slice::serialize(slice);
    Bytes const table = test::join({ test::u16_le(3), Bytes { 2 }, test::text("ab"), test::u64_le(1), Bytes { 3 }, test::text("abc"),
        test::u64_le(0), Bytes { 1 }, test::text("b"), test::u64_le(2), test::u32_le(0) });
    // The table starts at 46, right after the kinds. Each entry is a length byte, the text and an
    // eight-byte value; the closing zero is the message count.
    EXPECT_EQ(range(bytes, 46, bytes.size() - 46), table);
}

TEST(EvidenceSliceFormat, a_rebuilt_bundle_is_stored_decoded)
{
    // Long runs of one byte make the two encoders differ: the slice's own compressor finds the
    // repeats, the literal block does not.
    Bytes const inner = test::join({ test::message(0x382A, Bytes(97, 0x11)), test::message(0x382C, Bytes(97, 0x22)),
        test::message(0x3621, Bytes(97, 0x33)) });
    ASSERT_EQ(inner.size(), 300u);
    Bytes const foreign = test::frame(test::bundle_body(300, literal_block(inner)));
    ASSERT_NE(foreign, evidence_slice::rebundle(inner));
    Bytes const short_body = test::frame(Bytes { 0xFF, 0xFF, 0x01 });
    struct Case {
        char const* what;
        Bytes frame;
        std::uint8_t form;
        Bytes data;
    };
    // Form 1 stores the inner bytes in place of the frame, which loses nothing only if rebundling
    // them gives the same frame again. The foreign bundle decodes to the same 300 bytes but would
    // come back different, so it is kept whole as form 0.
    Case const cases[] = {
        { "a bundle of the slice's own compressor", evidence_slice::rebundle(inner), 1, inner },
        { "a bundle of another encoder", foreign, 0, foreign },
        { "FF FF with a body too short to decode", short_body, 0, short_body },
        { "a plain frame", test::message(0x382A, Bytes { 0x01 }), 0, test::message(0x382A, Bytes { 0x01 }) },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EvidenceSlice slice;
        slice.messages.push_back({ 250, c.frame });
        Bytes const bytes = evidence_slice::serialize(slice);
        Bytes const record = test::join({ test::u32_le(250), Bytes { c.form }, test::u32_le(static_cast<std::uint32_t>(c.data.size())), c.data });
        // With no names the first record begins at 52, after the 48-byte header and the message
        // count.
        EXPECT_EQ(range(bytes, 52, bytes.size() - 52), record);
    }
}

// tests/capture/read_slice.py reads the file as the receiving side would,
// written from the layout alone, and finds none of the fight's names in it.
TEST(EvidenceSliceFormat, a_reader_written_from_the_layout_reads_a_built_slice)
{
    constexpr std::int64_t START = 1'760'000'000'000;
    std::vector<std::string> const planted { "Kaelen", "Lunara", "Tessaly" };
    Bytes const buff = test::message(0x382A, Bytes { 0x07, 0x01 });
    Bytes const holder = test::message(0x3803, test::join({ Bytes { 0x01, 0x02 }, test::player_record(4'323, "Tessaly") }));
    // The map load lies 2,000 s before the start, beyond the 1,860 s of context, and is kept as
    // early context. The damage names entity E1 21, which is 97 + 33 * 128 = 4,321, the one
    // Kaelen's spawn introduces.
    std::vector<RingPacket> const packets {
        { "Client:50000:7777", test::message(0x3621, Bytes { 0x02, 0x00 }), START - 2'000'000 },
        { "Client:50000:7777", test::player_spawn_message(4'321, "Kaelen"), START - 30'000 },
        { "Client:50000:7777", test::bundle(test::join({ buff, test::player_spawn_message(4'322, "Lunara"), holder })), START + 1'500 },
        { "Client:50000:7777", test::join({ holder, test::message(0x3804, Bytes { 0xE1, 0x21, 0x01 }) }), START + 2'000 },
    };
    SliceSalt salt {};
    salt.fill(0x11);
    // Names are listed by pseudonym, so the distinct value 5 is what lets the test find Kaelen's
    // entry again.
    auto const slice = evidence_slice::build(packets, START, START + 5'000, { { "Kaelen", 5 }, { "Lunara", 0 }, { "Tessaly", 0 } }, salt);
    ASSERT_TRUE(slice);
    test::TempDir dir;
    Bytes const bytes = evidence_slice::serialize(*slice);
    test::write_file(dir / "fight.kyes", std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));

    std::vector<std::string> command { "/usr/bin/python3", std::string(KY_SOURCE_DIR) + "/tests/capture/read_slice.py", (dir / "fight.kyes").string() };
    for (std::string const& name : planted) {
        command.push_back("--forbid");
        command.push_back(name);
    }
    auto const read = test::run_command(command, { .with_errors = true });
    ASSERT_EQ(read.exit_code, 0) << read.output;
    // The reader does find what stands in the file: the pseudonym of the name with dbid 5.
    auto const pseudonym = std::find_if(slice->names.begin(), slice->names.end(), [](auto const& entry) { return entry.second == 5; });
    ASSERT_NE(pseudonym, slice->names.end());
    command.push_back("--forbid");
    command.push_back(pseudonym->first);
    // Shows that the earlier exit code of 0 meant something: the reader does fail when a forbidden
    // text is present.
    EXPECT_EQ(test::run_command(command, { .with_errors = true }).exit_code, 1);
    auto const json = nlohmann::json::parse(read.output);
    EXPECT_EQ(json["version"], 3);
    ASSERT_EQ(json["kinds"].size(), 19u);
    // Kinds and opcodes are printed as their bytes stand in the file, so 0x3804 appears as "0438".
    EXPECT_EQ(json["kinds"][0], "0438");
    EXPECT_EQ(json["kinds"][18], "4936");
    EXPECT_EQ(json["names"].size(), slice->names.size());
    ASSERT_EQ(json["messages"].size(), slice->messages.size());
    std::vector<std::int64_t> offsets;
    std::vector<int> forms;
    for (auto const& message : json["messages"]) {
        offsets.push_back(message["offset"]);
        forms.push_back(message["form"]);
    }
    // The early map load, the spawn, the bundle (its buff, spawn and carried
    // record), the carried record and the damage.
    EXPECT_EQ(offsets, (std::vector<std::int64_t> { -2'000'000, -30'000, 1'500, 2'000, 2'000 }));
    EXPECT_EQ(forms, (std::vector<int> { 0, 0, 1, 0, 0 }));
    // The third opcode is neither the holder's 0338 nor one of the 19 kinds: the player record was
    // lifted out of its holder and stands in the rebuilt bundle as a frame of its own.
    EXPECT_EQ(json["messages"][2]["opcodes"], nlohmann::json::parse(R"(["2a38", "4436", "c4b7"])"));
}

}
}

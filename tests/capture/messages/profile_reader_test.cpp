/*
 * Builds the bytes of a profile tail by hand and checks which fields read_profile recovers from
 * them and which it leaves empty. The helpers make the server and legion block, the level block
 * and the class code with its marker; the tests join these, sometimes with filler or a decoy in
 * front, and compare the returned ActorProfile. Rejected inputs matter as much as accepted ones: a
 * value at a wrong offset or outside its range has to leave its optional empty.
 */
#include "capture/messages/profile_reader.h"

#include "support/identity_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::capture {
namespace {

using test::Bytes;

// In little-endian order this is 50 C3 and then zeros, so a read that starts one byte early gives
// 50,000 * 256 = 12,800,000. The T = 18 case needs that to be implausible.
constexpr std::uint64_t POWER = 50'000;

// A u16 that is not 0, a u32 of 0, the server id and the legion's text field.
Bytes server_block(std::uint16_t server, std::string const& legion)
{
    return test::join({ { 0x07, 0x00 }, test::u32_le(0), test::u16_le(server), test::name_field(legion) });
}

// The -3000 wraps to FFFFF448 as a u32 and serves as the marker; the level starts 4 bytes and the
// gear score 12 bytes after the block's start.
Bytes level_block(std::uint32_t level, std::uint32_t gear_score)
{
    return test::join({ test::u32_le(static_cast<std::uint32_t>(-3000)), test::u32_le(level), test::u32_le(0), test::u32_le(gear_score) });
}

// The class code 22, the marker F4 CB 1F and `after` bytes behind it, all 0 but
// the grade byte (5) at E+4 and the power at `power_at`.
Bytes marker_tail(std::size_t after, std::size_t power_at)
{
    // `after` must be at least 5, or the grade byte is written outside the buffer.
    Bytes behind(after, 0x00);
    behind[4] = 5;
    Bytes const power = test::u64_le(POWER);
    for (std::size_t i = 0; i < power.size() && power_at + i < after; ++i)
        behind[power_at + i] = power[i];
    return test::join({ test::u32_le(22), { 0xF4, 0xCB, 0x1F }, behind });
}

TEST(ProfileReader, combat_power_ends_one_or_two_bytes_before_the_tail)
{
    struct Case {
        std::size_t t; // bytes after the marker
        std::size_t power_at; // where the plausible value lies
        bool read;
    };
    // In each row the 8 power bytes stop one or two bytes before the end: 8 + 8 = 16 of 17, 9 + 8
    // = 17 of 19.
    Case const cases[] = {
        { 17, 8, true },
        { 18, 9, true }, // E+8 reads the value shifted, too large; E+9 has it
        { 19, 9, true },
        { 20, 11, false }, // a plausible value ends a byte early, but no candidate reads it
        { 21, 12, true },
        { 22, 13, true },
        { 23, 13, true },
        { 24, 15, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "T = " << c.t);
        combat::ActorProfile const profile = read_profile(marker_tail(c.t, c.power_at));
        EXPECT_EQ(profile.combat_power, c.read ? std::optional<std::uint64_t>(POWER) : std::nullopt);
        EXPECT_EQ(profile.abyss_grade, 5);
        EXPECT_EQ(profile.class_index, 6);
    }
}

TEST(ProfileReader, only_the_last_marker_counts)
{
    // Three bytes follow the second marker, so it has no E+4 to read, and the complete first
    // marker must not fill in for it.
    Bytes const tail = test::join({ marker_tail(17, 8), { 0xF4, 0xCB, 0x1F, 0x00, 0x00, 0x00 } });
    combat::ActorProfile const profile = read_profile(tail);
    EXPECT_FALSE(profile.combat_power.has_value());
    EXPECT_FALSE(profile.abyss_grade.has_value());
}

TEST(ProfileReader, server_and_legion_follow_the_server_rule_and_the_letters)
{
    struct Case {
        char const* what;
        Bytes tail;
        std::optional<std::uint16_t> server;
        std::optional<std::string> legion;
    };
    Bytes const class_code = test::u32_le(9);
    // Class code 4, filler 183, fixed fields 8, length byte 1 and "Dawn" 4 make exactly 200; two
    // more filler bytes push the text past it.
    Case const cases[] = {
        { "1058", test::join({ class_code, server_block(1'058, "Dawn") }), 1'058, "Dawn" },
        { "1059: x0 needs the last digits below 59", test::join({ class_code, server_block(1'059, "Dawn") }), {}, {} },
        { "2510", test::join({ class_code, server_block(2'510, "Dawn") }), 2'510, "Dawn" },
        { "2511", test::join({ class_code, server_block(2'511, "Dawn") }), {}, {} },
        { "1600", test::join({ class_code, server_block(1'600, "Dawn") }), {}, {} },
        { "two words", test::join({ class_code, server_block(1'003, "Red Dawn") }), 1'003, "Red Dawn" },
        { "a hyphen moves the search on", test::join({ class_code, server_block(1'003, "Red-Dawn"), server_block(1'005, "Later") }), 1'005,
            "Later" },
        { "text past byte 200", test::join({ class_code, Bytes(185, 0x10), server_block(1'003, "Dawn"), Bytes(30, 0x10) }), {}, {} },
        { "text that ends at byte 200", test::join({ class_code, Bytes(183, 0x10), server_block(1'003, "Dawn"), Bytes(30, 0x10) }), 1'003,
            "Dawn" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        combat::ActorProfile const profile = read_profile(c.tail);
        EXPECT_EQ(profile.server_id, c.server);
        EXPECT_EQ(profile.legion, c.legion);
        EXPECT_EQ(profile.class_index, 1);
        EXPECT_FALSE(profile.name.has_value());
    }
}

TEST(ProfileReader, level_and_gear_score_come_from_the_first_plausible_marker)
{
    // Level 100 disqualifies the first block together with its gear score of 2,000.
    Bytes const tail = test::join({ test::u32_le(37), level_block(100, 2'000), level_block(60, 3'000), { 0x00 } });
    combat::ActorProfile const profile = read_profile(tail);
    EXPECT_EQ(profile.level, 60u);
    EXPECT_EQ(profile.gear_score, 3'000u);
    EXPECT_EQ(profile.class_index, 255) << "class code 37";
}

TEST(ProfileReader, short_tails_give_an_empty_profile)
{
    for (std::size_t size = 0; size < 4; ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(read_profile(Bytes(size, 0xF4)), combat::ActorProfile {});
    }
}

}
}

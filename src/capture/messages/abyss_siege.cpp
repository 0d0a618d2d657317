/*
 * Turns an Abyss siege message into its wars and artifact holders and hands both to the store's
 * events. The bytes do not say which of two sizes each war has, so the parser recurses one war at
 * a time and backtracks. The artifact list at the bottom must use up the remaining bytes exactly,
 * which is what exposes a wrong size higher up. Readers are passed by value, so a failed try
 * leaves the caller's position untouched for the next one.
 */
#include "capture/messages/abyss_siege.h"

#include "base/byte_reader.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"

#include <utility>

namespace ky::capture {

namespace {

constexpr std::uint32_t MIN_EVENT = 1;
constexpr std::uint32_t MAX_EVENT = 999'999;
// War times lie from 2020-01-01 up to 2100-01-01, Unix ms.
constexpr std::int64_t EARLIEST_TIME = 1'577'836'800'000;
constexpr std::int64_t LATEST_TIME = 4'102'444'800'000;
// One unread byte, four of event, two unread and eight of start time make 15; eight more for the
// end time make 23.
constexpr std::size_t SHORT_WAR = 15;
constexpr std::size_t LONG_WAR = 23;
constexpr std::size_t WAR_EVENT = 1;
constexpr std::size_t WAR_SINCE = 7;
constexpr std::size_t WAR_UNTIL = 15;
constexpr std::uint8_t MAX_LEVELS = 8;
constexpr std::uint8_t MAX_ARTIFACTS = 32;
constexpr std::size_t ARTIFACT_ENTRY = 17;
constexpr std::size_t ARTIFACT_OWNER = 8;
constexpr std::uint8_t MAX_OWNER = 2;
constexpr std::uint8_t OTHER_OWNER = 3;

bool is_event(std::uint32_t event) { return event >= MIN_EVENT && event <= MAX_EVENT; }
// Zero passes as a time that is not set; the short form relies on this, since its end stays 0.
bool is_war_time(std::int64_t time) { return time == 0 || (time >= EARLIEST_TIME && time < LATEST_TIME); }

Error refused() { return Error("siege_layout"); }

// The artifact list, which must end the bytes exactly.
Result<std::vector<combat::AbyssArtifact>> read_artifacts(ByteReader reader)
{
    std::uint8_t const count = KY_TRY(reader.u8());
    // Two artifacts, for example, need exactly 34 bytes left after the count.
    if (count < 1 || count > MAX_ARTIFACTS || reader.remaining() != count * ARTIFACT_ENTRY)
        return refused();
    std::vector<combat::AbyssArtifact> artifacts;
    artifacts.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        ByteReader entry = KY_TRY(reader.sub(ARTIFACT_ENTRY));
        std::uint32_t const event = KY_TRY(entry.u32_le());
        KY_TRY_VOID(entry.skip(ARTIFACT_OWNER - 4));
        std::uint8_t const raw = KY_TRY(entry.u8());
        if (!is_event(event))
            return refused();
        // Owners 0 to 2 stay as they are and anything higher becomes 3, so a raw 7 is stored as 3
        // with the 7 kept beside it.
        artifacts.push_back({ event, raw <= MAX_OWNER ? raw : OTHER_OWNER, raw });
    }
    return artifacts;
}

// The war at the reader's position in the form of `size` bytes.
Result<combat::AbyssWar> read_war(ByteReader reader, std::size_t size)
{
    ByteReader war = KY_TRY(reader.sub(size));
    KY_TRY_VOID(war.skip(WAR_EVENT));
    std::uint32_t const event = KY_TRY(war.u32_le());
    KY_TRY_VOID(war.skip(WAR_SINCE - WAR_EVENT - 4));
    std::int64_t const since = KY_TRY(war.i64_le());
    std::int64_t until = 0;
    if (size == LONG_WAR) {
        static_assert(WAR_UNTIL == WAR_SINCE + 8);
        until = KY_TRY(war.i64_le());
    }
    if (!is_event(event) || !is_war_time(since) || !is_war_time(until))
        return refused();
    return combat::AbyssWar { since, until, event };
}

// `levels` wars from the reader's position, then the artifacts. Each war tries
// its other form when the rest does not parse after the first; at most eight
// levels keep the tries bounded (2^8 paths).
Result<AbyssSiege> parse_level(ByteReader reader, std::uint8_t levels)
{
    if (levels == 0)
        return AbyssSiege { {}, KY_TRY(read_artifacts(reader)) };
    // A start that cannot be read counts as nonzero here, so the long form goes first and the loop
    // falls back to the short one.
    bool const no_start = [&] {
        ByteReader peek = reader;
        return peek.skip(WAR_SINCE).has_value() && peek.i64_le().value_or(1) == 0;
    }();
    // The order matters when both forms would parse, because the first success is returned.
    std::size_t const forms[] = { no_start ? SHORT_WAR : LONG_WAR, no_start ? LONG_WAR : SHORT_WAR };
    for (std::size_t const size : forms) {
        auto const war = read_war(reader, size);
        if (!war)
            continue;
        ByteReader rest = reader;
        (void)rest.skip(size); // read_war has checked the size
        auto tail = parse_level(rest, static_cast<std::uint8_t>(levels - 1));
        if (!tail)
            continue;
        // Wars are added while the recursion unwinds, innermost first, so inserting at the front
        // restores message order.
        tail->wars.insert(tail->wars.begin(), *war);
        return tail;
    }
    return refused();
}

}

Result<AbyssSiege> decode_abyss_siege(Message const& message)
{
    ByteReader body(message.body());
    if (message.has_opcode(0x05, 0xE3))
        return parse_level(body, 1);
    if (KY_TRY(body.u16_le()) != 0)
        return Error("siege_head_not_zero");
    std::uint8_t const levels = KY_TRY(body.u8());
    if (levels < 1 || levels > MAX_LEVELS)
        return Error("siege_level_count");
    return parse_level(body, levels);
}

// A failed decode returns before the store is touched, so a message is applied whole or not at
// all.
Result<void> decode_and_apply_abyss_siege(Message const& message, Context&, combat::DataStorage& store)
{
    AbyssSiege siege = KY_TRY(decode_abyss_siege(message));
    store.events().update_abyss_siege(std::move(siege.wars), std::move(siege.artifacts));
    return {};
}

}

/*
 * Turns game messages about membership, Daily Duties, crafts, shop limits, kinah, Abyss points,
 * combat power and gear score into checked values and hands them to the store. Each step has two
 * halves: a decoder that reads the message body into a value or a named error, and a
 * decode_and_apply function that runs the decoder first and calls the store only when it
 * succeeded, so a refused message changes nothing there. The decoders keep no state between
 * messages. They lean on exact lengths, fixed lead bytes and value ranges to tell a real message
 * from other bytes.
 */
#include "capture/messages/progress_decoders.h"

#include "base/byte_reader.h"
#include "base/hex.h"
#include "capture/stream/record_bounds.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/progress/progress_write.h"
#include "logging/log.h"

#include <algorithm>
#include <limits>

namespace ky::capture {

namespace {

// One unread byte, the type (4), eight unread bytes and the end time (8): 1 + 4 + 8 + 8 = 21.
constexpr std::size_t MEMBERSHIP_ENTRY = 21;
// A least length, not an exact one: a u16 and a u32. Bytes after them are ignored.
constexpr std::size_t DUTY_GIVEN_UP_BODY = 6;
// Also a least length: the lead byte, a u16 and three u32s, 1 + 2 + 4 + 4 + 4.
constexpr std::size_t DUTY_TAKEN_BODY = 15;
constexpr std::size_t DUTY_BOARD_HEAD = 8;
constexpr std::uint32_t MAX_DUTY_OFFERS = 100;
// An offer's fixed part; a board must hold this much before each offer.
constexpr std::size_t DUTY_OFFER_BYTES = 18;
// Only the first 8 of these bytes are read, as the board's time; the other 9 just have to be
// there.
constexpr std::size_t DUTY_BOARD_TAIL = 17;
// The range is half open: the first value is accepted, the end value is not.
constexpr std::int64_t DUTY_BOARD_TIME_FIRST = 1'750'000'000'000;
constexpr std::int64_t DUTY_BOARD_TIME_END = 1'850'000'000'000;
// The board's first bytes go into the log of an unreadable one.
constexpr std::size_t LOGGED_BOARD_BYTES = 64;
// 3 lead bytes, id (4), 2 unread, id again (4), 20 unread, two counts (4 each): 3 + 4 + 2 + 4 + 20
// + 8 = 41. Change it together with the reads in decode_craft_count.
constexpr std::size_t CRAFT_COUNT_BODY = 41;
constexpr std::int32_t MAX_CRAFT_ID = 99'999'999;
constexpr std::uint32_t MAX_CRAFT_COUNT = 10'000;
constexpr std::size_t CRAFT_ENTRY = 8;
// Entry, bought count and reset time, 4 + 4 + 8. It is both the whole body of a single limit and
// the size of one entry in a list.
constexpr std::size_t SHOP_LIMIT_BODY = 16;
// Both ends of this range are accepted, unlike the duty board and kinah times, which exclude their
// end.
constexpr std::int64_t SHOP_RESET_FIRST = 1'750'000'000'000;
constexpr std::int64_t SHOP_RESET_LAST = 4'200'000'000'000;
// Two u64s, a layout shared by the kinah, Abyss points and combat power messages.
constexpr std::size_t FIGURE_BODY = 16;
constexpr std::uint64_t MAX_KINAH_TODAY = 1'000'000;
constexpr std::int64_t KINAH_TIME_FIRST = 1'735'689'600'000;
constexpr std::int64_t KINAH_TIME_END = 1'861'920'000'000;
constexpr std::uint64_t MAX_ABYSS_LIMIT = 1'000'000'000;
constexpr std::size_t GEAR_SCORE_BODY = 8;

// Types 1 and 3 to 7 count towards the membership end; entries of another type, such as 2, are
// read past.
bool membership_type(std::uint32_t type) { return type == 1 || (type >= 3 && type <= 7); }

// Skips one offer's sub-records: 4 bytes, a message-field varint and 9 bytes each.
Result<void> skip_sub_records(ByteReader& reader, std::uint8_t count)
{
    // The varint makes each sub-record's length differ, so they must be walked one by one rather
    // than skipped by a product. A count of 0 consumes nothing.
    for (std::uint8_t i = 0; i < count; ++i) {
        KY_TRY_VOID(reader.skip(4));
        (void)KY_TRY(reader.varint31());
        KY_TRY_VOID(reader.skip(9));
    }
    return {};
}

Result<combat::DailyDutyOffer> read_offer(ByteReader& reader)
{
    // Covers the five four-byte and one-byte fields up to the sub-record count, 4 * 4 + 1 + 1 =
    // 18. The sub-records that follow are checked by their own reads.
    if (reader.remaining() < DUTY_OFFER_BYTES)
        return truncated_error();
    combat::DailyDutyOffer offer;
    offer.offer = KY_TRY(reader.u32_le());
    offer.quest = KY_TRY(reader.u32_le());
    offer.number = KY_TRY(reader.u32_le());
    KY_TRY_VOID(reader.skip(4));
    offer.state = KY_TRY(reader.u8());
    std::uint8_t const sub_records = KY_TRY(reader.u8());
    KY_TRY_VOID(skip_sub_records(reader, sub_records));
    return offer;
}

// Used for the single limit and for each entry of a list, so one reset time out of range refuses
// the whole list. The bought count has no bound here.
Result<combat::ShopLimitEntry> read_shop_limit(ByteReader& reader)
{
    combat::ShopLimitEntry entry;
    entry.entry = KY_TRY(reader.u32_le());
    entry.bought = KY_TRY(reader.u32_le());
    entry.resets_at = KY_TRY(reader.i64_le());
    if (entry.resets_at < SHOP_RESET_FIRST || entry.resets_at > SHOP_RESET_LAST)
        return Error("reset_out_of_range");
    return entry;
}

// The id is read as signed, so a value with the top bit set comes out negative and fails the test
// for less than 1. A count of 0 is valid.
Result<combat::CraftCountEntry> read_craft_entry(ByteReader& reader)
{
    std::int32_t const craft = KY_TRY(reader.i32_le());
    std::uint32_t const count = KY_TRY(reader.u32_le());
    if (craft < 1 || craft > MAX_CRAFT_ID || count > MAX_CRAFT_COUNT)
        return Error("craft_out_of_range");
    return combat::CraftCountEntry { craft, count };
}

// For bodies of one fixed length: a longer body is refused as well as a shorter one. The span owns
// nothing, so the message must outlive it.
Result<std::span<const std::uint8_t>> body_of_size(Message const& message, std::size_t size)
{
    std::span<const std::uint8_t> const body = message.body();
    if (body.size() != size)
        return Error("wrong_length");
    return body;
}

}

// The latest end time among the entries whose type counts. With no such entry, or an empty list,
// the answer is 0 and not an error.
Result<std::int64_t> decode_membership(Message const& message)
{
    ByteReader reader(message.body());
    std::uint32_t const count = KY_TRY(reader.varint31());
    // The product is taken in 64 bits because 32 could wrap: 204,522,253 entries of 21 bytes would
    // come out as 17 and match a 17-byte rest.
    if (reader.remaining() != std::uint64_t { count } * MEMBERSHIP_ENTRY)
        return Error("wrong_length");
    std::int64_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        ByteReader entry = KY_TRY(reader.sub(MEMBERSHIP_ENTRY));
        KY_TRY_VOID(entry.skip(1));
        std::uint32_t const type = KY_TRY(entry.u32_le());
        KY_TRY_VOID(entry.skip(8));
        std::uint64_t const until = KY_TRY(entry.u64_le());
        // An end time too large for i64 is capped before the cast; otherwise it would turn
        // negative and lose to every other entry.
        if (membership_type(type))
            end = std::max(end, static_cast<std::int64_t>(std::min<std::uint64_t>(until, std::numeric_limits<std::int64_t>::max())));
    }
    return end;
}

Result<std::uint32_t> decode_duty_given_up(Message const& message)
{
    ByteReader reader(message.body());
    if (reader.remaining() < DUTY_GIVEN_UP_BODY)
        return truncated_error();
    // A body that starts with 01 fails here, and decode_duty_taken requires that 01, so no body
    // passes both decoders.
    if (KY_TRY(reader.u16_le()) != 0)
        return Error("not_given_up");
    return reader.u32_le();
}

Result<DutyTaken> decode_duty_taken(Message const& message)
{
    ByteReader reader(message.body());
    if (reader.remaining() < DUTY_TAKEN_BODY)
        return truncated_error();
    std::uint8_t const first = KY_TRY(reader.u8());
    std::uint16_t const zeros = KY_TRY(reader.u16_le());
    if (first != 1 || zeros != 0)
        return Error("not_taken");
    DutyTaken taken;
    taken.offer = KY_TRY(reader.u32_le());
    taken.quest = KY_TRY(reader.u32_le());
    taken.number = KY_TRY(reader.u32_le());
    return taken;
}

// Offers vary in length, so the total can't be tested up front: the offers are walked first, and
// the bytes left over then show whether the walk stayed in step.
Result<DutyBoard> decode_duty_board(Message const& message)
{
    ByteReader reader(message.body());
    // The test is <= so that at least one byte is left for the offer count.
    if (reader.remaining() <= DUTY_BOARD_HEAD)
        return truncated_error();
    KY_TRY_VOID(reader.skip(DUTY_BOARD_HEAD));
    std::uint32_t const count = KY_TRY(reader.varint31());
    // Bounded before the reserve below, so a wild count can't ask for a huge allocation.
    if (count < 1 || count > MAX_DUTY_OFFERS)
        return Error("offer_count_out_of_range");
    DutyBoard board;
    board.offers.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        board.offers.push_back(KY_TRY(read_offer(reader)));
    // One offer without sub-records and a one-byte count make 8 + 1 + 18 + 17 = 44 bytes. Any
    // other remainder means a miscounted offer or a different message.
    if (reader.remaining() != DUTY_BOARD_TAIL)
        return Error("wrong_length");
    board.until = KY_TRY(reader.i64_le());
    if (board.until < DUTY_BOARD_TIME_FIRST || board.until >= DUTY_BOARD_TIME_END)
        return Error("time_out_of_range");
    return board;
}

Result<combat::CraftCountEntry> decode_craft_count(Message const& message)
{
    ByteReader reader(KY_TRY(body_of_size(message, CRAFT_COUNT_BODY)));
    std::uint8_t const a = KY_TRY(reader.u8());
    std::uint8_t const b = KY_TRY(reader.u8());
    std::uint8_t const c = KY_TRY(reader.u8());
    if (a != 0 || b != 0 || c != 1)
        return Error("not_a_craft_count");
    std::uint32_t const craft = KY_TRY(reader.u32_le());
    KY_TRY_VOID(reader.skip(2));
    std::uint32_t const again = KY_TRY(reader.u32_le());
    // The id stands twice in the body, and both copies must agree before the counts are believed.
    if (craft != again)
        return Error("craft_ids_differ");
    KY_TRY_VOID(reader.skip(20));
    std::uint32_t const first = KY_TRY(reader.u32_le());
    std::uint32_t const second = KY_TRY(reader.u32_le());
    // The reported count is the sum of two figures, added in 64 bits: 4,294,967,295 + 2 would wrap
    // to 1 in 32 bits and pass the limit.
    std::uint64_t const sum = std::uint64_t { first } + second;
    if (craft < 1 || craft > static_cast<std::uint32_t>(MAX_CRAFT_ID) || sum > MAX_CRAFT_COUNT)
        return Error("craft_out_of_range");
    return combat::CraftCountEntry { static_cast<std::int32_t>(craft), static_cast<std::uint32_t>(sum) };
}

// After a u32 of 0 come groups up to the end of the body: a size byte, then that many entries. The
// groups are joined into one list in the order read.
Result<std::vector<combat::CraftCountEntry>> decode_craft_counts(Message const& message)
{
    ByteReader reader(message.body());
    // Needs a byte beyond the u32. As an empty group is refused too, a list that decodes holds at
    // least one entry.
    if (reader.remaining() <= 4)
        return truncated_error();
    if (KY_TRY(reader.u32_le()) != 0)
        return Error("not_craft_counts");
    std::vector<combat::CraftCountEntry> entries;
    while (!reader.at_end()) {
        std::uint8_t const group = KY_TRY(reader.u8());
        if (group == 0)
            return Error("empty_group");
        // A group of 3 needs 24 more bytes; a short one fails before any of its entries is read.
        if (reader.remaining() < std::size_t { group } * CRAFT_ENTRY)
            return truncated_error();
        for (std::uint8_t i = 0; i < group; ++i)
            entries.push_back(KY_TRY(read_craft_entry(reader)));
    }
    return entries;
}

Result<combat::ShopLimitEntry> decode_shop_limit(Message const& message)
{
    ByteReader reader(KY_TRY(body_of_size(message, SHOP_LIMIT_BODY)));
    return read_shop_limit(reader);
}

Result<std::vector<combat::ShopLimitEntry>> decode_shop_limits(Message const& message)
{
    ByteReader reader(message.body());
    std::uint16_t const zeros = KY_TRY(reader.u16_le());
    std::uint8_t const count = KY_TRY(reader.u8());
    if (zeros != 0 || count == 0)
        return Error("not_shop_limits");
    // The length must match exactly: 3 limits need 48 bytes after the three lead bytes.
    if (reader.remaining() != std::size_t { count } * SHOP_LIMIT_BODY)
        return Error("wrong_length");
    std::vector<combat::ShopLimitEntry> entries;
    entries.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i)
        entries.push_back(KY_TRY(read_shop_limit(reader)));
    return entries;
}

Result<KinahFigure> decode_kinah(Message const& message)
{
    ByteReader reader(KY_TRY(body_of_size(message, FIGURE_BODY)));
    std::uint64_t const kinah = KY_TRY(reader.u64_le());
    std::uint64_t const at = KY_TRY(reader.u64_le());
    if (kinah > MAX_KINAH_TODAY)
        return Error("kinah_out_of_range");
    // Compared as u64, so a value beyond i64 is refused here and the cast below can't change the
    // time.
    if (at < static_cast<std::uint64_t>(KINAH_TIME_FIRST) || at >= static_cast<std::uint64_t>(KINAH_TIME_END))
        return Error("time_out_of_range");
    return KinahFigure { kinah, static_cast<std::int64_t>(at) };
}

Result<AbyssPoints> decode_abyss_points(Message const& message)
{
    ByteReader reader(KY_TRY(body_of_size(message, FIGURE_BODY)));
    std::uint64_t const points = KY_TRY(reader.u64_le());
    std::uint64_t const limit = KY_TRY(reader.u64_le());
    // Points may be 0 or equal the limit, but a limit of 0 is refused.
    if (limit == 0 || limit > MAX_ABYSS_LIMIT || points > limit)
        return Error("points_out_of_range");
    return AbyssPoints { points, limit };
}

// Only the first figure is returned. The second serves as a check: it must be no smaller than the
// first and within the maximum.
Result<std::int64_t> decode_combat_power(Message const& message)
{
    ByteReader reader(KY_TRY(body_of_size(message, FIGURE_BODY)));
    std::uint64_t const power = KY_TRY(reader.u64_le());
    std::uint64_t const bound = KY_TRY(reader.u64_le());
    if (power < 1 || power > MAX_COMBAT_POWER || bound > MAX_COMBAT_POWER || power > bound)
        return Error("power_out_of_range");
    return static_cast<std::int64_t>(power);
}

Result<std::int32_t> decode_gear_score(Message const& message)
{
    ByteReader reader(KY_TRY(body_of_size(message, GEAR_SCORE_BODY)));
    std::uint32_t const score = KY_TRY(reader.u32_le());
    std::uint32_t const bound = KY_TRY(reader.u32_le());
    if (score < 1 || score > bound || bound > MAX_GEAR_SCORE)
        return Error("score_out_of_range");
    return static_cast<std::int32_t>(score);
}

Result<void> decode_and_apply_membership(Message const& message, Context&, combat::DataStorage& store)
{
    // A decoded 0, meaning no entry counted, is stored like any other end time.
    store.progress().set_membership_end(KY_TRY(decode_membership(message)));
    return {};
}

Result<void> decode_and_apply_duty_given_up(Message const& message, Context&, combat::DataStorage& store)
{
    store.progress().daily_duty_given_up(KY_TRY(decode_duty_given_up(message)));
    return {};
}

Result<void> decode_and_apply_duty_taken(Message const& message, Context& context, combat::DataStorage& store)
{
    DutyTaken const taken = KY_TRY(decode_duty_taken(message));
    store.progress().daily_duty_taken(taken.offer, taken.quest, taken.number, context.time_ms);
    return {};
}

Result<void> decode_and_apply_duty_board(Message const& message, Context&, combat::DataStorage& store)
{
    // Kept as a Result instead of returning at once on failure, so that the unreadable board can
    // be logged before its error is passed on.
    Result<DutyBoard> board = decode_duty_board(message);
    if (!board) {
        std::span<const std::uint8_t> const body = message.body();
        // std::span::first must not be given more than the span holds, hence the min for bodies
        // under 64 bytes.
        KY_INFO("Daily Duty: unreadable board ({} bytes): {}", body.size(), hex_lower(body.first(std::min(body.size(), LOGGED_BOARD_BYTES))));
        return Error(std::move(board.error()));
    }
    store.progress().daily_duty_board(std::move(board->offers), board->until);
    return {};
}

Result<void> decode_and_apply_craft_count(Message const& message, Context&, combat::DataStorage& store)
{
    combat::CraftCountEntry const entry = KY_TRY(decode_craft_count(message));
    // The single entry goes in as a span of one over a local, valid only until this function
    // returns. Some marks it as part of the list, where the step below passes Whole.
    store.progress().set_craft_count(std::span(&entry, 1), combat::ListScope::Some);
    return {};
}

Result<void> decode_and_apply_craft_counts(Message const& message, Context&, combat::DataStorage& store)
{
    std::vector<combat::CraftCountEntry> const entries = KY_TRY(decode_craft_counts(message));
    store.progress().set_craft_count(entries, combat::ListScope::Whole);
    return {};
}

Result<void> decode_and_apply_shop_limit(Message const& message, Context&, combat::DataStorage& store)
{
    combat::ShopLimitEntry const entry = KY_TRY(decode_shop_limit(message));
    store.progress().set_shop_limit(std::span(&entry, 1), combat::ListScope::Some);
    return {};
}

Result<void> decode_and_apply_shop_limits(Message const& message, Context&, combat::DataStorage& store)
{
    // Never empty, as the decoder refuses a count of 0, so the test below only parts one entry
    // from several.
    std::vector<combat::ShopLimitEntry> const entries = KY_TRY(decode_shop_limits(message));
    // A list of one is a single limit the game repeats, not the whole list.
    store.progress().set_shop_limit(entries, entries.size() > 1 ? combat::ListScope::Whole : combat::ListScope::Some);
    return {};
}

Result<void> decode_and_apply_kinah(Message const& message, Context&, combat::DataStorage& store)
{
    KinahFigure const figure = KY_TRY(decode_kinah(message));
    // Both kinah messages share one layout; the opcode alone tells the login figure from a later
    // one.
    bool const at_login = message.has_opcode(0xA5, 0xFF);
    store.progress().set_kinah_today(figure.kinah, figure.at, at_login ? combat::KinahMoment::AtLogin : combat::KinahMoment::Later);
    return {};
}

Result<void> decode_and_apply_abyss_points(Message const& message, Context& context, combat::DataStorage& store)
{
    AbyssPoints const figure = KY_TRY(decode_abyss_points(message));
    store.progress().set_abyss_points(figure.points, figure.limit, context.time_ms);
    // The report with kill counts also feeds the kill log's week figures.
    if (message.has_opcode(0xAB, 0xFF))
        store.kda().record_kda_counts(figure.points, figure.limit, context.time_ms);
    return {};
}

Result<void> decode_and_apply_combat_power(Message const& message, Context& context, combat::DataStorage& store)
{
    store.identity().set_combat_power(KY_TRY(decode_combat_power(message)), context.time_ms);
    return {};
}

Result<void> decode_and_apply_gear_score(Message const& message, Context&, combat::DataStorage& store)
{
    store.identity().set_gear_score(KY_TRY(decode_gear_score(message)));
    return {};
}

}

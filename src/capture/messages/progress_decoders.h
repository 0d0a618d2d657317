#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/progress/progress.h"

#include <cstdint>
#include <vector>

namespace ky::capture {

// The local character's day and week figures besides the content entries: the
// membership end, the Daily Duty board and its offers, craft counts, shop
// limits, Kinah, Abyss Points, the combat power and the gear score. Each
// `decode_*` is pure and reads one whole message whose kind the row tested,
// giving the record or the stable short name of why not; each
// `decode_and_apply_*` hands the record to its store operation. Nothing is
// stored unless every entry of the message passed.

// 3B E3: a count n, then exactly n entries of 21 bytes (a type u32 at 1, an end
// time u64 at 13). The largest end of the membership types 1 and 3..7, capped
// at the i64 range; 0 when none.
Result<std::int64_t> decode_membership(Message const& message);

// 0D 8D: a zero u16, then the number (not the id) of the offer given up.
Result<std::uint32_t> decode_duty_given_up(Message const& message);

// 20 8D: 01 00 00, then the offer, its quest and its number (u32 each).
struct DutyTaken {
    std::uint32_t offer { 0 };
    std::uint32_t quest { 0 };
    std::uint32_t number { 0 };

    bool operator==(DutyTaken const&) const = default;
};
Result<DutyTaken> decode_duty_taken(Message const& message);

// 1C 8D: eight skipped bytes, a count of 1..100 offers, the offers (id, quest,
// number, four skipped bytes, the state and a count of skipped sub-records),
// then exactly 17 bytes: the board's time and nine skipped bytes.
struct DutyBoard {
    std::vector<combat::DailyDutyOffer> offers;
    std::int64_t until { 0 };

    bool operator==(DutyBoard const&) const = default;
};
Result<DutyBoard> decode_duty_board(Message const& message);

// 8B 8D: one craft count, the sum of its two counters (at most 10,000).
Result<combat::CraftCountEntry> decode_craft_count(Message const& message);
// 8F 8D: every craft count, in groups behind a count byte each.
Result<std::vector<combat::CraftCountEntry>> decode_craft_counts(Message const& message);
// 8F 56: one shop limit: the entry, what was bought and the reset time.
Result<combat::ShopLimitEntry> decode_shop_limit(Message const& message);
// 8E 56: 00 00, a count g of 1 or more and g shop limits, nothing after.
Result<std::vector<combat::ShopLimitEntry>> decode_shop_limits(Message const& message);

// A5 FF (at login) and A6 FF: the Kinah earned today (at most 1,000,000) and
// the time of the report.
struct KinahFigure {
    std::uint64_t kinah { 0 };
    std::int64_t at { 0 };

    bool operator==(KinahFigure const&) const = default;
};
Result<KinahFigure> decode_kinah(Message const& message);

// A9 FF and AB FF: the week's Abyss Points and their limit (1..1,000,000,000,
// the points not above it).
struct AbyssPoints {
    std::uint64_t points { 0 };
    std::uint64_t limit { 0 };

    bool operator==(AbyssPoints const&) const = default;
};
Result<AbyssPoints> decode_abyss_points(Message const& message);

// 56 36: the combat power (1..99,999,999), not above the second figure.
Result<std::int64_t> decode_combat_power(Message const& message);
// 1D 56: the gear score (1..100,000), not above the second figure.
Result<std::int32_t> decode_gear_score(Message const& message);

Result<void> decode_and_apply_membership(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_duty_given_up(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_duty_taken(Message const& message, Context& context, combat::DataStorage& store);
// An unreadable board is logged with its first bytes, to learn its layout.
Result<void> decode_and_apply_duty_board(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_craft_count(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_craft_counts(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_shop_limit(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_shop_limits(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_kinah(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_abyss_points(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_combat_power(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_gear_score(Message const& message, Context& context, combat::DataStorage& store);

}

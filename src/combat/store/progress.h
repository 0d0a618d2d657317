#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {

// A figure with the time it was reported.
struct KinahReport {
    std::uint64_t kinah { 0 };
    std::int64_t reported_at { 0 };
};

struct AbyssPointsReport {
    std::uint64_t points { 0 };
    std::uint64_t limit { 0 };
    std::int64_t at { 0 };
};

struct OdyleEnergy {
    std::uint32_t basic { 0 };
    std::uint32_t charged { 0 };
};

struct ContentCount {
    std::uint32_t count { 0 };
    std::uint32_t extra { 0 };
};

struct ContentTime {
    std::int64_t time { 0 };
    std::int64_t recorded_at { 0 };
};

// One offer of the Daily Duty board; state 1 is still open, 2 taken here.
struct DailyDutyOffer {
    std::uint32_t offer { 0 };
    std::uint32_t quest { 0 };
    std::uint32_t number { 0 };
    std::uint8_t state { 0 };
};

struct ShopLimit {
    std::uint32_t bought { 0 };
    std::int64_t resets_at { 0 };
};

// One stack of the local character's items, keyed by its slot in the store.
struct ItemStack {
    std::uint32_t slot { 0 };
    std::uint32_t item { 0 };
    std::uint64_t count { 0 };
    std::uint8_t place { 0 }; // 1 the bag, 15 the warehouse, 2 the server storage
    std::optional<std::uint64_t> expires;
};

// The local character's day and week figures and its inventory, with the name
// of the character they belong to. Part of StorageState, reached only under
// DataStorage's main lock. The self record commits the figures held since the
// login (see apply_self_record).
struct ProgressState {
    std::optional<std::string> progress_owner;
    // While set, progress_owner is not taken from the local name.
    bool progress_owner_stale { false };
    std::optional<KinahReport> kinah_today;
    // The value reported at login, waiting for the self record.
    std::optional<KinahReport> kinah_login;
    // The newest Abyss Points report, and the one it replaced.
    std::optional<AbyssPointsReport> abyss_points;
    std::optional<AbyssPointsReport> abyss_points_before;
    std::optional<OdyleEnergy> odyle_energy;
    std::optional<std::int64_t> membership_end_ms; // 0 = no membership
    std::map<std::uint32_t, ContentCount> content_counts;
    std::map<std::uint32_t, ContentTime> content_times;
    std::map<std::uint32_t, std::int64_t> content_added;
    std::map<std::uint32_t, ShopLimit> shop_limits;
    std::map<std::int32_t, std::uint32_t> craft_counts;
    std::optional<std::vector<DailyDutyOffer>> duty_board;
    std::int64_t duty_board_until { 0 };
    std::int64_t duty_board_first_until { 0 };
    std::map<std::uint32_t, ItemStack> inventory;
    bool inventory_loaded { false };

    // True when any figure of the day or week, or the inventory, is held.
    bool holds_any() const;
};

}

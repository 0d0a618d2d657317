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

    bool operator==(KinahReport const&) const = default;
};

struct AbyssPointsReport {
    std::uint64_t points { 0 };
    std::uint64_t limit { 0 };
    std::int64_t at { 0 };

    bool operator==(AbyssPointsReport const&) const = default;
};

struct OdyleEnergy {
    std::uint32_t basic { 0 };
    std::uint32_t charged { 0 };

    bool operator==(OdyleEnergy const&) const = default;
};

struct ContentCount {
    std::uint32_t count { 0 };
    std::uint32_t extra { 0 };

    bool operator==(ContentCount const&) const = default;
};

struct ContentTime {
    std::int64_t time { 0 };
    std::int64_t recorded_at { 0 };

    bool operator==(ContentTime const&) const = default;
};

// One offer of the Daily Duty board; state 1 is still open, 2 taken here.
struct DailyDutyOffer {
    std::uint32_t offer { 0 };
    std::uint32_t quest { 0 };
    std::uint32_t number { 0 };
    std::uint8_t state { 0 };

    bool operator==(DailyDutyOffer const&) const = default;
};

struct ShopLimit {
    std::uint32_t bought { 0 };
    std::int64_t resets_at { 0 };

    bool operator==(ShopLimit const&) const = default;
};

// One stack of the local character's items, keyed by its slot in the store.
struct ItemStack {
    std::uint32_t slot { 0 };
    std::uint32_t item { 0 };
    std::uint64_t count { 0 };
    std::uint8_t place { 0 }; // 1 the bag, 15 the warehouse, 2 the server storage
    std::optional<std::uint64_t> expires;

    bool operator==(ItemStack const&) const = default;
};

// The lists of one content message, each in message order.
struct ContentEntries {
    struct Count {
        std::uint32_t id { 0 };
        std::uint32_t count { 0 };
        std::uint32_t extra { 0 };

        bool operator==(Count const&) const = default;
    };
    struct Time {
        std::uint32_t id { 0 };
        std::int64_t time { 0 };

        bool operator==(Time const&) const = default;
    };
    std::vector<Count> counts;
    std::vector<Time> times;
    std::vector<Time> added;

    bool operator==(ContentEntries const&) const = default;
};

struct ShopLimitEntry {
    std::uint32_t entry { 0 };
    std::uint32_t bought { 0 };
    std::int64_t resets_at { 0 };

    bool operator==(ShopLimitEntry const&) const = default;
};

struct CraftCountEntry {
    std::int32_t craft { 0 };
    std::uint32_t count { 0 };

    bool operator==(CraftCountEntry const&) const = default;
};

// Whether a Kinah figure came with the login, where it waits for the self record.
enum class KinahMoment : std::uint8_t {
    AtLogin,
    Later,
};

// Whether a content message is the whole board the game sends around the login,
// which starts the day and week state afresh, or single entries.
enum class ContentScope : std::uint8_t {
    Entries,
    WholeBoard,
};

// Whether a list of shop limits or craft counts is the whole list (what it does
// not name is gone) or some entries.
enum class ListScope : std::uint8_t {
    Some,
    Whole,
};

inline constexpr std::int64_t DAY_MS = 86'400'000;
// An Abyss Points report is shown once it is more than this old, and a report
// replaced sooner was a correction that never becomes the report before: the
// game sends one right after some reports.
inline constexpr std::int64_t ABYSS_POINTS_SETTLE_MS = 2'999;

// The Daily Duty board's figure in the content counts, under this id.
inline constexpr std::uint32_t DAILY_DUTY_CONTENT_ID = 0;

// A shop limit as it stands now: a limit whose reset time has passed is no
// longer active and shows nothing bought.
struct ShopLimitView {
    std::uint32_t entry { 0 };
    std::uint32_t bought { 0 };
    bool active { false };
    std::int64_t resets_at { 0 };

    bool operator==(ShopLimitView const&) const = default;
};

struct AbyssPointsView {
    std::uint64_t points { 0 };
    std::uint64_t limit { 0 };

    bool operator==(AbyssPointsView const&) const = default;
};

// The day and week figures as they stand at one moment, the daily and weekly
// turnovers applied.
struct ProgressView {
    std::optional<std::string> progress_owner;
    std::optional<std::uint64_t> kinah_today;
    std::optional<AbyssPointsView> abyss_points;
    std::optional<OdyleEnergy> odyle_energy;
    std::map<std::uint32_t, ContentCount> content_counts;
    std::vector<ShopLimitView> shop_limits; // by entry id
    std::map<std::int32_t, std::uint32_t> craft_counts;
    std::map<std::uint32_t, ContentTime> content_times;
    std::map<std::uint32_t, std::int64_t> content_added;
    std::optional<std::map<std::uint32_t, ItemStack>> inventory;

    bool operator==(ProgressView const&) const = default;
};

// Daily figures turn over at 07:00 UTC, weekly ones on Wednesday at 07:00 UTC.
// The latest such moment not after `now` (Unix ms), by floor division so that
// times before 1970 land on the right side too.
std::int64_t day_start(std::int64_t now);
std::int64_t week_start(std::int64_t now);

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
    // The figures as they stand at `now`, the turnovers applied.
    ProgressView view(std::int64_t now) const;
};

}

#pragma once

#include "combat/store/progress/progress.h"
#include "combat/store/progress/progress_read.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace ky::combat {

// The day and week figures and the inventory as the game's messages report
// them (capture dispatcher's thread). Each operation takes the write lock once
// and writes its log lines under it; a repeated value changes nothing and logs
// nothing. The operations that report a figure of the local character first
// name the character they belong to (see progress_store.cpp, the owner rule).
class ProgressWrite : public ProgressRead {
public:
    explicit ProgressWrite(StoreCore& core)
        : ProgressRead(core)
        , m_core(core)
    {
    }

    // Kinah earned today. At login it waits for the self record; later it
    // replaces the figure of the day.
    void set_kinah_today(std::uint64_t kinah, std::int64_t at, KinahMoment moment);
    // The week's Abyss Points and their limit; the report it replaces is kept
    // as the one before only when it is more than 2,999 ms older.
    void set_abyss_points(std::uint64_t points, std::uint64_t limit, std::int64_t at);
    // Content counts, times and the odyle energy. A whole board starts the day
    // and week state afresh (the newest Abyss Points and the login Kinah stay).
    void record_content(ContentEntries const& entries, std::optional<OdyleEnergy> odyle, ContentScope scope, std::int64_t at);
    // The Daily Duty board with its time, after which it is old.
    void daily_duty_board(std::vector<DailyDutyOffer> offers, std::int64_t until);
    // An offer taken at `at`; nothing without a board. On an old board a quest
    // of the board's group starts the new day: every offer opens again and the
    // board's time moves on by whole days.
    void daily_duty_taken(std::uint32_t offer, std::uint32_t quest, std::uint32_t number, std::int64_t at);
    // The offer of this number (not its id) is open again.
    void daily_duty_given_up(std::uint32_t number);
    void set_shop_limit(std::span<const ShopLimitEntry> entries, ListScope scope);
    void set_craft_count(std::span<const CraftCountEntry> entries, ListScope scope);
    void set_membership_end(std::int64_t end_ms);
    // The whole inventory: the stacks replace every kept one. Logs the totals.
    void set_inventory(std::map<std::uint32_t, ItemStack> const& stacks);
    // Changes of single slots, in message order; an empty list does nothing.
    void change_inventory(std::span<const ItemStack> stacks);

private:
    StoreCore& m_core;
};

}

/*
 * Applies the game's reports to the ProgressState inside StorageState and copies figures out of it
 * for readers. A write runs as one lambda under the core's write lock, a read as one under its
 * read lock, so a reader sees a report entirely or not at all. Reports store raw values with their
 * times; ProgressState::view applies the daily and weekly turnovers when it is read. The duty
 * board is the exception: an offer taken after its time rewrites it. A whole content board must
 * clear the old state before its own entries go in.
 */
#include "base/clock.h"
#include "combat/store/core/store_core.h"
#include "combat/store/core/store_records.h"
#include "combat/store/progress/progress_write.h"
#include "logging/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace ky::combat {

namespace {

constexpr std::uint8_t OFFER_OPEN = 1;
constexpr std::uint8_t OFFER_TAKEN = 2;
// Quests of one Daily Duty group share their thousands.
constexpr std::uint32_t QUEST_GROUP = 1'000;
// The item places the store keeps: the bag, the server storage and the warehouse.
constexpr std::uint8_t PLACE_BAG = 1;
constexpr std::uint8_t PLACE_SERVER = 2;
constexpr std::uint8_t PLACE_WAREHOUSE = 15;

// The figures belong to the local character once the game's own records bound
// it: the first figure after that names the owner, unless a whole content board
// marked the owner stale until the next self record.
void apply_owner_rule(StorageState& state)
{
    // An owner already named is kept, even if the local name has changed since; it must be reset
    // before another can take its place.
    ProgressState& progress = state.progress;
    if (!progress.progress_owner && !progress.progress_owner_stale && state.identity.bound_by_record)
        progress.progress_owner = state.identity.local_name;
}

bool is_kept_place(std::uint8_t place) { return place == PLACE_BAG || place == PLACE_SERVER || place == PLACE_WAREHOUSE; }

// Shared by the full load and the single changes. A count of zero, or a place the store does not
// keep, removes the slot, so a stack that moves elsewhere does not linger at its old place.
void apply_stack(std::map<std::uint32_t, ItemStack>& inventory, ItemStack const& stack)
{
    if (stack.count == 0 || !is_kept_place(stack.place))
        inventory.erase(stack.slot);
    else
        inventory.insert_or_assign(stack.slot, stack);
}

// Integer division drops the last three digits: 12'345 and 12'999 both give 12 and match, 13'000
// gives 13 and does not.
bool same_group(std::uint32_t a, std::uint32_t b) { return a / QUEST_GROUP == b / QUEST_GROUP; }

// An empty board has no group, so it can neither turn over nor gain an offer.
bool board_has_group(std::vector<DailyDutyOffer> const& board, std::uint32_t quest)
{
    return std::any_of(board.begin(), board.end(), [&](DailyDutyOffer const& offer) { return same_group(offer.quest, quest); });
}

// A board whose time has passed starts its new day with this quest: every offer
// is open again and the time moves to the first whole day after `at`. False when
// the quest is not of the board's group, so the offer is not the board's.
bool turn_board_over(ProgressState& progress, std::uint32_t quest, std::int64_t at)
{
    std::vector<DailyDutyOffer>& board = *progress.duty_board;
    // Checked before anything is changed: a quest of another group leaves the old board as it was.
    if (!board_has_group(board, quest))
        return false;
    for (DailyDutyOffer& offer : board) {
        offer.number = 0;
        offer.state = OFFER_OPEN;
    }
    // at is not before the board's time, so the difference is not negative.
    auto const since = static_cast<std::uint64_t>(at) - static_cast<std::uint64_t>(progress.duty_board_until);
    // The time moves in whole days from the old one, which keeps its hour. With a board time of
    // 1'000 and `at` two and a half days later, into_day is 43'200'000; taking it off gives 1'000
    // plus two days, and the day added below makes three. When `at` equals the board's time,
    // into_day is 0 and the time moves by exactly one day.
    auto const into_day = static_cast<std::int64_t>(since % DAY_MS);
    progress.duty_board_until = saturating_sub(at, into_day);
    // Close to the largest i64 the time stops there instead of overflowing. duty_board_first_until
    // stays untouched, and the difference between the two tells take_offer that the board was
    // carried over.
    progress.duty_board_until = progress.duty_board_until > std::numeric_limits<std::int64_t>::max() - DAY_MS
        ? std::numeric_limits<std::int64_t>::max()
        : progress.duty_board_until + DAY_MS;
    return true;
}

// Marks the offer taken; false when the board changed nothing.
bool take_offer(ProgressState& progress, std::uint32_t offer_id, std::uint32_t quest, std::uint32_t number)
{
    std::vector<DailyDutyOffer>& board = *progress.duty_board;
    // Both the id and the quest must match; a known id with another quest is treated as a
    // different offer.
    auto offer = std::find_if(board.begin(), board.end(), [&](DailyDutyOffer const& o) { return o.offer == offer_id && o.quest == quest; });
    if (offer != board.end()) {
        // A repeated message ends here, so the caller neither logs it nor names an owner for it.
        if (offer->number == number && offer->state == OFFER_TAKEN)
            return false;
        offer->number = number;
        offer->state = OFFER_TAKEN;
        return true;
    }
    // A board carried into a new day still lists yesterday's offers: an offer of
    // its group counts until the game sends the new board.
    if (!board_has_group(board, quest) || progress.duty_board_until == progress.duty_board_first_until)
        return false;
    KY_INFO("Daily Duty: quest {} counted as like the board's, before the new board", quest);
    // The added offer is stored as taken, so the view counts it; at a further turnover it opens
    // again like the others.
    board.push_back({ offer_id, quest, number, OFFER_TAKEN });
    return true;
}

// The board's two times are left behind, which does no harm: they are read only while duty_board
// is set, and a new board overwrites both.
void clear_day_and_week(ProgressState& progress)
{
    progress.content_counts.clear();
    progress.duty_board.reset();
    progress.shop_limits.clear();
    progress.craft_counts.clear();
    progress.kinah_today.reset();
    progress.abyss_points_before.reset();
    progress.content_times.clear();
    progress.content_added.clear();
    progress.inventory.clear();
    // With the flag down the view reports no inventory at all, rather than an empty one.
    progress.inventory_loaded = false;
}

// One log line for a whole board: id 5 with 2 and 1 extra, then id 7 with 0 and 3 extra, gives
// "5=2+1 7=0+3".
std::string counts_text(std::vector<ContentEntries::Count> const& counts)
{
    std::string text;
    for (ContentEntries::Count const& count : counts) {
        if (!text.empty())
            text += ' ';
        text += fmt::format("{}={}+{}", count.id, count.count, count.extra);
    }
    return text;
}

// An id is held either as a count or as a time, so storing one erases the other. The times are
// applied after the counts: an id in both lists of one message ends as a time.
void apply_content_entries(ProgressState& progress, ContentEntries const& entries, ContentScope scope)
{
    for (ContentEntries::Count const& entry : entries.counts) {
        progress.content_times.erase(entry.id);
        ContentCount const count { entry.count, entry.extra };
        auto const kept = progress.content_counts.find(entry.id);
        // Single entries are logged only when new or changed. A whole board has just emptied the
        // map, so each entry would look new; record_content logs them together instead.
        if (scope == ContentScope::Entries && (kept == progress.content_counts.end() || !(kept->second == count)))
            KY_DEBUG("Content count {}: {} (+{})", entry.id, entry.count, entry.extra);
        progress.content_counts.insert_or_assign(entry.id, count);
    }
}

void apply_content_times(ProgressState& progress, ContentEntries const& entries, std::int64_t at)
{
    for (ContentEntries::Time const& entry : entries.times) {
        progress.content_counts.erase(entry.id);
        auto const kept = progress.content_times.find(entry.id);
        // An unchanged time keeps its first recorded_at: 500 reported at 1'000 and again at 2'000
        // stays recorded at 1'000.
        if (kept != progress.content_times.end() && kept->second.time == entry.time)
            continue;
        KY_INFO("Content time {}: {}", entry.id, entry.time);
        progress.content_times.insert_or_assign(entry.id, ContentTime { entry.time, at });
    }
    for (ContentEntries::Time const& entry : entries.added) {
        // Zero means nothing is added, so the entry is removed instead of being kept as 0.
        if (entry.time == 0) {
            progress.content_added.erase(entry.id);
            continue;
        }
        // try_emplace leaves an existing value alone, so one lookup tells new, repeated and
        // changed apart; the first and the last go on to the assignment and the log.
        auto const [kept, inserted] = progress.content_added.try_emplace(entry.id, entry.time);
        if (!inserted && kept->second == entry.time)
            continue;
        kept->second = entry.time;
        KY_INFO("Content time {}: {} added", entry.id, entry.time);
    }
}

}

ProgressView ProgressRead::progress_view() const
{
    // Taken once, before the lock, so that all the turnovers in the view are judged at the same
    // moment.
    std::int64_t const now = event_time_ms();
    return m_core.read([&](StorageState const& state) { return state.progress.view(now); });
}

std::optional<std::pair<OdyleEnergy, std::optional<std::string>>> ProgressRead::odyle_energy() const
{
    // The return type is spelled out because the two returns have different types. Energy and
    // owner come from the same read, so they belong together.
    return m_core.read([](StorageState const& state) -> std::optional<std::pair<OdyleEnergy, std::optional<std::string>>> {
        if (!state.progress.odyle_energy)
            return std::nullopt;
        return std::pair { *state.progress.odyle_energy, state.progress.progress_owner };
    });
}

std::optional<std::int64_t> ProgressRead::membership_end() const
{
    return m_core.read([](StorageState const& state) { return state.progress.membership_end_ms; });
}

void ProgressWrite::set_kinah_today(std::uint64_t kinah, std::int64_t at, KinahMoment moment)
{
    m_core.write([&](StorageState& state) {
        KY_DEBUG("Kinah today: {}{}", kinah, moment == KinahMoment::AtLogin ? " (login)" : "");
        // The login figure is only parked: neither the figure of the day nor the owner changes
        // yet.
        if (moment == KinahMoment::AtLogin) {
            state.progress.kinah_login = KinahReport { kinah, at };
            return;
        }
        apply_owner_rule(state);
        // A later figure outdates the parked one, which must not be committed over it by the self
        // record.
        state.progress.kinah_login.reset();
        state.progress.kinah_today = KinahReport { kinah, at };
    });
}

void ProgressWrite::set_abyss_points(std::uint64_t points, std::uint64_t limit, std::int64_t at)
{
    m_core.write([&](StorageState& state) {
        KY_DEBUG("Abyss Points: {} of {}", points, limit);
        ProgressState& progress = state.progress;
        // After a report at 10'000, one at 12'999 is 2'999 ms later and counts as a correction:
        // the report before stays as it was. One at 13'000 moves the old report there.
        if (progress.abyss_points && saturating_sub(at, progress.abyss_points->at) > ABYSS_POINTS_SETTLE_MS)
            progress.abyss_points_before = progress.abyss_points;
        progress.abyss_points = AbyssPointsReport { points, limit, at };
    });
}

void ProgressWrite::record_content(ContentEntries const& entries, std::optional<OdyleEnergy> odyle, ContentScope scope, std::int64_t at)
{
    m_core.write([&](StorageState& state) {
        ProgressState& progress = state.progress;
        if (scope == ContentScope::WholeBoard) {
            // What was held may belong to another character, so the name goes too, and the stale
            // flag stops apply_owner_rule from filling it in again.
            progress.progress_owner.reset();
            progress.progress_owner_stale = true;
        } else {
            apply_owner_rule(state);
        }
        if (odyle && progress.odyle_energy != odyle)
            KY_INFO("Odyle energy: {} basic, {} charged", odyle->basic, odyle->charged);
        // A whole board without energy clears the stored one; single entries without it leave it
        // alone.
        if (scope == ContentScope::WholeBoard || odyle)
            progress.odyle_energy = odyle;
        if (scope == ContentScope::WholeBoard) {
            clear_day_and_week(progress);
            KY_DEBUG("Content counts: {}", counts_text(entries.counts));
        }
        apply_content_entries(progress, entries, scope);
        apply_content_times(progress, entries, at);
    });
}

void ProgressWrite::daily_duty_board(std::vector<DailyDutyOffer> offers, std::int64_t until)
{
    m_core.write([&](StorageState& state) {
        std::string not_open;
        std::size_t taken = 0;
        for (DailyDutyOffer const& offer : offers) {
            if (offer.state == OFFER_OPEN)
                continue;
            taken += 1;
            if (!not_open.empty())
                not_open += ' ';
            not_open += fmt::format("{}={}", offer.offer, offer.state);
        }
        KY_INFO("Daily Duty: {} of {} offers taken ({})", taken, offers.size(), not_open);
        apply_owner_rule(state);
        // Moved only after the log line above has used the list and its size.
        state.progress.duty_board = std::move(offers);
        state.progress.duty_board_until = until;
        state.progress.duty_board_first_until = until;
    });
}

void ProgressWrite::daily_duty_taken(std::uint32_t offer, std::uint32_t quest, std::uint32_t number, std::int64_t at)
{
    m_core.write([&](StorageState& state) {
        ProgressState& progress = state.progress;
        if (!progress.duty_board)
            return;
        // The board's time is its exclusive end, as in the view. Turning over comes first, so
        // yesterday's taken offers are open before this one is marked.
        if (at >= progress.duty_board_until && !turn_board_over(progress, quest, at))
            return;
        if (!take_offer(progress, offer, quest, number))
            return;
        apply_owner_rule(state);
        KY_INFO("Daily Duty: offer {} taken (quest {}, number {})", offer, quest, number);
    });
}

void ProgressWrite::daily_duty_given_up(std::uint32_t number)
{
    m_core.write([&](StorageState& state) {
        if (!state.progress.duty_board)
            return;
        for (DailyDutyOffer& offer : *state.progress.duty_board) {
            // Open offers are skipped because reopened ones share the number 0. Only the first
            // match is given back.
            if (offer.number != number || offer.state == OFFER_OPEN)
                continue;
            offer.number = 0;
            offer.state = OFFER_OPEN;
            KY_INFO("Daily Duty: offer {} given up", offer.offer);
            return;
        }
    });
}

void ProgressWrite::set_shop_limit(std::span<const ShopLimitEntry> entries, ListScope scope)
{
    m_core.write([&](StorageState& state) {
        apply_owner_rule(state);
        std::map<std::uint32_t, ShopLimit>& limits = state.progress.shop_limits;
        if (scope == ListScope::Whole) {
            // Only limits missing from the list are dropped, not the whole map, so that unchanged
            // ones are still recognised below and not logged again. An empty whole list removes
            // them all.
            std::erase_if(limits, [&](auto const& kept) {
                return std::none_of(entries.begin(), entries.end(), [&](ShopLimitEntry const& entry) { return entry.entry == kept.first; });
            });
        }
        for (ShopLimitEntry const& entry : entries) {
            ShopLimit const limit { entry.bought, entry.resets_at };
            auto const [kept, inserted] = limits.try_emplace(entry.entry, limit);
            if (!inserted && kept->second == limit)
                continue;
            kept->second = limit;
            KY_INFO("Shop limit {}: {} bought (resets {})", entry.entry, entry.bought, entry.resets_at);
        }
    });
}

void ProgressWrite::set_craft_count(std::span<const CraftCountEntry> entries, ListScope scope)
{
    m_core.write([&](StorageState& state) {
        apply_owner_rule(state);
        std::map<std::int32_t, std::uint32_t>& counts = state.progress.craft_counts;
        // A whole list starts the counts afresh, so each of its entries is logged,
        // also one that repeats a count kept before.
        if (scope == ListScope::Whole)
            counts.clear();
        for (CraftCountEntry const& entry : entries) {
            auto const [kept, inserted] = counts.try_emplace(entry.craft, entry.count);
            if (!inserted && kept->second == entry.count)
                continue;
            kept->second = entry.count;
            KY_INFO("Craft count {}: {}", entry.craft, entry.count);
        }
    });
}

void ProgressWrite::set_membership_end(std::int64_t end_ms)
{
    m_core.write([&](StorageState& state) {
        // An unset value differs from 0, so a first report of 0 is stored and "no membership"
        // stays distinct from "not told yet".
        if (state.progress.membership_end_ms == end_ms)
            return;
        KY_INFO("Membership ends: {} (unix ms; 0 none)", end_ms);
        state.progress.membership_end_ms = end_ms;
    });
}

void ProgressWrite::set_inventory(std::map<std::uint32_t, ItemStack> const& stacks)
{
    m_core.write([&](StorageState& state) {
        apply_owner_rule(state);
        ProgressState& progress = state.progress;
        progress.inventory.clear();
        // The slot inside the stack decides where it is kept, not the key of the given map.
        for (auto const& [slot, stack] : stacks)
            apply_stack(progress.inventory, stack);
        // Set even when no stack was kept, so the view shows an empty inventory instead of none.
        progress.inventory_loaded = true;
        // apply_stack admits just three places, so the total less the server's is the bag and
        // warehouse: 120 kept with 30 on the server logs 90 and 30.
        auto const server = static_cast<std::size_t>(std::count_if(
            progress.inventory.begin(), progress.inventory.end(), [](auto const& kept) { return kept.second.place == PLACE_SERVER; }));
        KY_INFO("Items: {} stacks in the bag and warehouse, {} in the Server Storage", progress.inventory.size() - server, server);
    });
}

void ProgressWrite::change_inventory(std::span<const ItemStack> stacks)
{
    if (stacks.empty())
        return;
    m_core.write([&](StorageState& state) {
        apply_owner_rule(state);
        // The last change to a slot wins. inventory_loaded is not set here: changes that come
        // before a full load stay out of the view, and set_inventory then replaces them.
        for (ItemStack const& stack : stacks)
            apply_stack(state.progress.inventory, stack);
    });
}

}

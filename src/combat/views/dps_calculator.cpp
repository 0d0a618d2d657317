/*
 * Holds the calculator's settings, its reset and the test of whether a fight is ours. A setting
 * that really changes sets the cache generation to NO_CACHE, so the cached snapshot no longer
 * counts as current. Lookups go through the store's own reads, one at a time, so two of them in
 * one method may see different moments.
 */
#include "combat/views/dps_calculator.h"
#include "combat/store/entities/entities_read.h"

#include "base/parse_integer.h"

#include "base/text.h"
#include "combat/ping_tracker.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <utility>

namespace ky::combat {

namespace {

// Indexed by the numeric value of TargetMode, so the order must follow the enum: 3 is
// "lastHitByMe".
constexpr std::array<std::string_view, 6> MODE_NAMES {
    "bossTargets",
    "mostDamage",
    "mostRecent",
    "lastHitByMe",
    "allTargets",
    "trainTargets",
};

constexpr std::int64_t MIN_WINDOW_MS = 10'000;
constexpr std::int64_t MAX_WINDOW_MS = 900'000;

}

std::string_view target_mode_name(TargetMode mode) { return MODE_NAMES[static_cast<std::size_t>(mode)]; }

TargetMode target_mode_from_text(std::string_view text)
{
    for (std::size_t code = 0; code < MODE_NAMES.size(); ++code) {
        if (MODE_NAMES[code] == text)
            return static_cast<TargetMode>(code);
    }
    return TargetMode::LastHitByMe;
}

DpsCalculator::DpsCalculator(std::shared_ptr<DataStorage const> store, std::shared_ptr<i18n::SkillNames const> skill_names,
    std::shared_ptr<i18n::NpcTable const> npc_table, std::shared_ptr<PingTracker const> ping_tracker,
    std::shared_ptr<ranks::PoolSource const> rank_pools)
    : m_store(std::move(store))
    , m_skill_names(std::move(skill_names))
    , m_npc_table(std::move(npc_table))
    , m_ping_tracker(std::move(ping_tracker))
    , m_rank_pools(std::move(rank_pools))
{
    // The rank pools are left out because they may be null.
    assert(m_store && m_skill_names && m_npc_table && m_ping_tracker);
    // Starting from the present count keeps clearings that happened before construction from
    // looking new.
    m_seen_store_resets = m_store->store_resets();
}

void DpsCalculator::apply_window_setting(std::string_view text)
{
    // Repaired to valid UTF-8 before trimming and parsing.
    std::string valid = is_valid_utf8(text) ? std::string(text) : to_valid_utf8(text);
    std::optional<std::int64_t> value = parse_integer<std::int64_t>(trim_whitespace(valid), 10, LeadingPlus::Allowed);
    if (!value)
        return;
    // Out-of-range numbers are clamped, not refused: "5000" becomes 10'000.
    std::int64_t window = std::clamp(*value, MIN_WINDOW_MS, MAX_WINDOW_MS);
    if (window != m_all_targets_window_ms)
        m_cache_generation = NO_CACHE;
    m_all_targets_window_ms = window;
}

void DpsCalculator::set_target_mode(std::string_view text)
{
    TargetMode mode = target_mode_from_text(text);
    if (mode != m_target_mode)
        m_cache_generation = NO_CACHE;
    m_target_mode = mode;
}

void DpsCalculator::forget_fight()
{
    m_cached_snapshot.reset();
    m_world_boss_baselines.clear();
    m_snapshotted.clear();
    m_cache_generation = NO_CACHE;
    m_shown_target->set(0);
    // This count is part of MeterInputs, so inputs read before the reset no longer compare equal.
    // Remembered classes, mode and window survive it.
    m_forgotten += 1;
}

std::optional<std::string> DpsCalculator::remembered_class(std::string_view name) const { return m_classes.find(name); }

std::string DpsCalculator::target_name(EntityId target) const
{
    std::optional<std::uint32_t> code = m_store->entities().mob_code_of(target);
    if (!code)
        return {};
    return m_npc_table->name_of(static_cast<std::int32_t>(*code));
}

// Decides in order: a fight in a dungeon is ours; with neither roster names nor a local set,
// `fallback` answers; otherwise one actor has to match.
bool DpsCalculator::fight_is_ours(TargetTotals const& target, PartyContext const& context, bool fallback) const
{
    std::int32_t dungeon = m_store->read([](StorageState const& state) { return state.zones.current_dungeon_id; });
    if (std::optional<std::uint32_t> code = m_store->entities().mob_code_of(target.target)) {
        // A dungeon known for the mob replaces the current one, even when it is 0 or less.
        if (std::optional<std::int32_t> known = m_npc_table->dungeon_of(static_cast<std::int32_t>(*code)))
            dungeon = *known;
    }
    if (dungeon > 0)
        return true;
    // A local set that is present but empty doesn't take this exit; only roster names can match
    // then.
    if (context.roster_names.empty() && !context.local_set)
        return fallback;
    if (target.actors.empty())
        return false;
    for (ActorTotals const& actor : target.actors) {
        // Resolving to the root owner lets a summon's damage count for its owner, by id or by
        // nickname.
        EntityId root = combat::root_owner(actor.actor, context.owners);
        if (context.local_set && !context.local_set->empty() && (context.local_set->contains(actor.actor) || context.local_set->contains(root)))
            return true;
        if (auto name = context.nicknames.find(root); name != context.nicknames.end() && context.roster_names.contains(name->second))
            return true;
    }
    return false;
}

}

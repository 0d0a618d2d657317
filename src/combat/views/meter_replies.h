#pragma once

#include "combat/views/dps_calculator.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::combat {

// The four shared handles a calculator is made from.
struct CalculatorHandles {
    std::shared_ptr<DataStorage const> store;
    std::shared_ptr<i18n::SkillNames const> skill_names;
    std::shared_ptr<i18n::NpcTable const> npc_table;
    std::shared_ptr<PingTracker const> ping_tracker;
    std::shared_ptr<ranks::PoolSource const> rank_pools; // may be null
};

// The reply text of `get_dps_snapshot`: the calculator's snapshot as compact JSON.
std::string dps_snapshot_reply(DpsCalculator& calculator);

// The reply text of `get_skill_details`, on a temporary calculator as the command
// builds one.
std::string skill_details_reply(
    CalculatorHandles const& handles, EntityId target, std::optional<std::vector<EntityId>> const& actor_ids, bool summary_only);

// The reply text of `get_fight_buffs`, on a temporary calculator as the command
// builds one: the target's `FightBuffs`, or null when the store has no record of it.
std::string fight_buffs_reply(CalculatorHandles const& handles, EntityId target, std::vector<EntityId> const& others);

// The reply text of `get_details_context`, on a temporary calculator as the
// command builds one: every target with its damage per actor, and the actors'
// summaries, naming `shown` (the live meter's target, 0 for none) as current.
std::string details_context_reply(CalculatorHandles const& handles, EntityId shown);

// The `get_dps_snapshot` reply a fresh meter in this mode ("bossTargets", …)
// gives for the store as it stands: what a replay of a packet log prints. The
// store's train mode is the caller's to set for the mode.
std::string dps_snapshot_reply_for_mode(CalculatorHandles const& handles, std::string_view mode);

}

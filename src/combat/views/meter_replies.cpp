/*
 * Turns calculator results into JSON text. dps_snapshot_reply works on the caller's calculator,
 * while the other functions build one from the handles for a single call and drop it afterwards. A
 * target mode set for one reply therefore stays with that temporary calculator.
 */
#include "combat/views/meter_replies.h"

#include "json/json.h"

namespace ky::combat {

std::string dps_snapshot_reply(DpsCalculator& calculator) { return json::to_text(calculator.snapshot()); }

std::string skill_details_reply(
    CalculatorHandles const& handles, EntityId target, std::optional<std::vector<EntityId>> const& actor_ids, bool summary_only)
{
    DpsCalculator calculator(handles.store, handles.skill_names, handles.npc_table, handles.ping_tracker, handles.rank_pools);
    return json::to_text(calculator.skill_details(target, actor_ids, summary_only));
}

std::string fight_buffs_reply(CalculatorHandles const& handles, EntityId target, std::vector<EntityId> const& others)
{
    DpsCalculator calculator(handles.store, handles.skill_names, handles.npc_table, handles.ping_tracker, handles.rank_pools);
    std::optional<FightBuffs> reply = calculator.fight_buffs(target, others);
    // Without a result the text is the JSON literal null, so the reply still parses.
    return reply ? json::to_text(*reply) : std::string("null");
}

std::string details_context_reply(CalculatorHandles const& handles, EntityId shown)
{
    DpsCalculator calculator(handles.store, handles.skill_names, handles.npc_table, handles.ping_tracker, handles.rank_pools);
    // The reply grows from a small buffer; most contexts hold a few targets.
    std::string text;
    text.reserve(128);
    json::write_text(text, calculator.details_context(shown));
    return text;
}

std::string dps_snapshot_reply_for_mode(CalculatorHandles const& handles, std::string_view mode)
{
    DpsCalculator calculator(handles.store, handles.skill_names, handles.npc_table, handles.ping_tracker, handles.rank_pools);
    // The mode has to be set before the snapshot is taken, or the reply would be built with the
    // new calculator's initial mode.
    calculator.set_target_mode(mode);
    return dps_snapshot_reply(calculator);
}

}

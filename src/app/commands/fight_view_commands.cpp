#include "app/commands/fight_view_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/state_member.h"
#include "app/dps_update_loop.h"
#include "blocking/pool.h"
#include "combat/views/meter_replies.h"
#include "json/json.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ky::app::commands {

namespace {

using combat::EntityId;

// What a query job gives back when it runs before setup has registered the
// application state.
// A list of ids under `key`; absent or null gives none. Every element must be
// an unsigned 32-bit integer.
Result<std::optional<std::vector<EntityId>>> optional_ids(Call const& call, std::string_view key)
{
    auto present = KY_TRY(optional_argument<nlohmann::json>(call, key));
    if (!present)
        return std::optional<std::vector<EntityId>>();
    return std::optional<std::vector<EntityId>>(KY_TRY(record_argument<std::vector<EntityId>>(call, key)));
}

// Runs `job` under the query gate and answers the call with the JSON text it
// makes, or with its failure. The reply moves into the job's completion, which
// may run on a pool thread after the handler has returned.
void answer_from_query_job(Call& call, std::function<Result<std::string>()> job)
{
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    blocking::run<std::string>(call.app.pool, blocking::Gate::Query, std::move(job), [reply](Result<std::string> text) {
        if (text)
            reply->resolve_text(std::move(*text));
        else
            reply->reject(text.error().message());
    });
}

combat::CalculatorHandles calculator_handles(AppState const& state)
{
    return { state.storage, state.skill_names, state.npc_table, state.ping, state.rank_pools };
}

}

void get_dps_snapshot(Call& call)
{
    AppHandle app = call.app;
    answer_from_query_job(call, [app]() -> Result<std::string> {
        auto state = app.state();
        if (!state)
            return job_state_missing();
        // The live calculator, as the update loop uses it: the snapshot moves its
        // cached selection and publishes the chosen target.
        std::lock_guard lock(state->calculator_mutex);
        auto* calculator = KY_TRY(state_member("get_dps_snapshot", state->calculator.get(), "calculator"));
        auto* store = KY_TRY(state_member("get_dps_snapshot", state->storage.get(), "combat store"));
        return json::to_text(live_snapshot(*calculator, *store));
    });
}

void get_skill_details(Call& call)
{
    auto target = argument<EntityId>(call, "targetId");
    if (!target)
        return answer(call, target.error());
    auto actor_ids = optional_ids(call, "actorIds");
    if (!actor_ids)
        return answer(call, actor_ids.error());
    auto summary_only = optional_argument<bool>(call, "summaryOnly");
    if (!summary_only)
        return answer(call, summary_only.error());

    AppHandle app = call.app;
    answer_from_query_job(call,
        [app, target = *target, actor_ids = std::move(*actor_ids), summary_only = summary_only->value_or(false)]() -> Result<std::string> {
            auto state = app.state();
            if (!state)
                return job_state_missing();
            (void)KY_TRY(state_member("get_skill_details", state->storage.get(), "combat store"));
            (void)KY_TRY(state_member("get_skill_details", state->skill_names.get(), "skill names"));
            (void)KY_TRY(state_member("get_skill_details", state->npc_table.get(), "NPC table"));
            (void)KY_TRY(state_member("get_skill_details", state->ping.get(), "ping tracker"));
            // A temporary calculator: the query never disturbs the live one's
            // cached selection and never waits for its mutex.
            return combat::skill_details_reply(calculator_handles(*state), target, actor_ids, summary_only);
        });
}

void get_details_context(Call& call)
{
    AppHandle app = call.app;
    answer_from_query_job(call, [app]() -> Result<std::string> {
        auto state = app.state();
        if (!state)
            return job_state_missing();
        (void)KY_TRY(state_member("get_details_context", state->storage.get(), "combat store"));
        (void)KY_TRY(state_member("get_details_context", state->skill_names.get(), "skill names"));
        (void)KY_TRY(state_member("get_details_context", state->npc_table.get(), "NPC table"));
        (void)KY_TRY(state_member("get_details_context", state->ping.get(), "ping tracker"));
        // A temporary calculator: the context never depends on the meter's mode
        // or caches, and never waits for the live calculator's mutex; the live
        // meter's target comes from where it keeps it for such readers.
        combat::EntityId shown = state->shown_target ? state->shown_target->get() : 0;
        return combat::details_context_reply(calculator_handles(*state), shown);
    });
}

void get_fight_buffs(Call& call)
{
    auto target = argument<EntityId>(call, "targetId");
    if (!target)
        return answer(call, target.error());
    auto target_ids = optional_ids(call, "targetIds");
    if (!target_ids)
        return answer(call, target_ids.error());

    AppHandle app = call.app;
    answer_from_query_job(call, [app, target = *target, others = target_ids->value_or(std::vector<EntityId> {})]() -> Result<std::string> {
        auto state = app.state();
        if (!state)
            return job_state_missing();
        (void)KY_TRY(state_member("get_fight_buffs", state->storage.get(), "combat store"));
        (void)KY_TRY(state_member("get_fight_buffs", state->skill_names.get(), "skill names"));
        (void)KY_TRY(state_member("get_fight_buffs", state->npc_table.get(), "NPC table"));
        (void)KY_TRY(state_member("get_fight_buffs", state->ping.get(), "ping tracker"));
        // A temporary calculator, as for the skill details.
        return combat::fight_buffs_reply(calculator_handles(*state), target, others);
    });
}

}

#include "app/commands/history_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/fight_record_argument.h"
#include "app/commands/state_member.h"
#include "blocking/pool.h"
#include "combat/store/names/names.h"
#include "combat/views/fight_parses.h"
#include "config/settings_keys.h"
#include "history/fight_history.h"
#include "history/summary_records.h"
#include "share/fight_evidence.h"
#include "supporters/supporter_roster.h"
#include "json/json.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ky::app::commands {

// The application handle is read from the call and always reads; every job looks
// the application state up itself. All five run their file work on the history
// gate, one history job at a time in the whole process.

namespace {

// The reply buffer's first size; a long record grows it as it is written.
constexpr std::size_t REPLY_START_SIZE = 128;

// A history job: what it needs of the registered state, and the reply text it
// makes from it.
using HistoryJob = std::function<Result<std::string>(AppState& state, history::HistoryStore& store)>;

// Runs `job` on the history gate and answers the call with the JSON text it
// makes, or with its failure (or the gate's). The reply moves into the job's
// completion, which may run on a pool thread after the handler has returned.
void answer_from_history_job(Call& call, HistoryJob job)
{
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    AppHandle app = call.app;
    blocking::run<std::string>(
        call.app.pool, blocking::HISTORY_GATE,
        [app, name = call.name, job = std::move(job)]() -> Result<std::string> {
            auto state = app.state();
            if (!state)
                return job_state_missing();
            auto* store = KY_TRY(state_member(name, state->history.get(), "history store"));
            return job(*state, *store);
        },
        [reply](Result<std::string> text) {
            if (text)
                reply->resolve_text(std::move(*text));
            else
                reply->reject(text.error().message());
        });
}

std::string record_text(combat::FightRecord const& record)
{
    std::string out;
    out.reserve(REPLY_START_SIZE);
    json::write_text(out, record);
    return out;
}

std::string const NULL_REPLY = "null";

// The record as the pages should see it now: supporter marks from the roster as
// it stands (the stored marks are not used), masked names in their canonical
// form. The supporter check reads the names as stored.
void refresh_loaded_fight(combat::FightRecord& record, supporters::SupporterRoster const& roster, ranks::PoolSource const* pools)
{
    for (combat::DetailsActorSummary& actor : record.actors) {
        std::uint16_t const server = actor.server_id != 0 ? actor.server_id : record.server_id;
        actor.is_supporter = !roster.empty() && roster.contains(actor.nickname, actor.dbid, server);
    }
    for (combat::DetailsActorSummary& actor : record.actors) {
        if (auto canonical = combat::canonical_masked_name(actor.nickname))
            actor.nickname = std::move(*canonical);
    }
    // Current ranks against today's pools of the fight's server; the figures of
    // the time it was recorded stay. Without pools both stay as the file holds them.
    if (!pools)
        return;
    auto overall = pools->pools_v1_for_server(record.server_id);
    auto by_cp = pools->pools_v2_for_server(record.server_id);
    if (overall || by_cp)
        ranks::fill_fight_parses(record, overall, by_cp, ranks::ParsePair::Now);
}

}

void get_fight_history(Call& call)
{
    answer_from_history_job(call, [](AppState&, history::HistoryStore& store) -> Result<std::string> {
        return history::summaries_text(store.list_fights());
    });
}

void get_personal_bests(Call& call)
{
    answer_from_history_job(call, [](AppState&, history::HistoryStore& store) -> Result<std::string> {
        return history::encounters_text(store.personal_bests());
    });
}

void load_fight(Call& call)
{
    auto id = argument<std::string>(call, "id");
    if (!id)
        return answer(call, id.error());
    answer_from_history_job(call, [id = std::move(*id)](AppState& state, history::HistoryStore& store) -> Result<std::string> {
        auto* storage = KY_TRY(state_member("load_fight", state.storage.get(), "combat store"));
        combat::FightRecord record = KY_TRY(store.load_fight(id));
        // The roster's handle only: the store's lock is not held while marking.
        std::shared_ptr<supporters::SupporterRoster const> roster
            = storage->read([](combat::StorageState const& held) { return held.party.supporters; });
        refresh_loaded_fight(record, roster ? *roster : supporters::SupporterRoster(), state.rank_pools.get());
        return record_text(record);
    });
}

void save_fight(Call& call)
{
    auto record = fight_record_argument(call);
    if (!record)
        return answer(call, record.error());
    answer_from_history_job(call, [record = std::move(*record)](AppState& state, history::HistoryStore& store) -> Result<std::string> {
        auto* settings = KY_TRY(state_member("save_fight", state.settings.get(), "settings"));
        std::lock_guard lock(state.history_write_lock);
        // Read at every save, so a changed limit prunes from the next save on.
        std::optional<std::string> limit = settings->get(settings_keys::HISTORY_LIMIT);
        store.set_limit(history::fight_history::parse_history_limit(limit ? std::optional<std::string_view>(*limit) : std::nullopt));
        // No evidence slice: the record did not come from this meter's capture.
        KY_TRY_VOID(store.save_fight(record));
        return NULL_REPLY;
    });
}

void delete_fight(Call& call)
{
    auto id = argument<std::string>(call, "id");
    if (!id)
        return answer(call, id.error());
    // A bad id is refused at once, without waiting behind other history jobs.
    if (!history::fight_history::is_valid_fight_id(*id))
        return answer(call, Error(fmt::format("Invalid fight id: {}", *id)));
    answer_from_history_job(call, [id = std::move(*id)](AppState& state, history::HistoryStore& store) -> Result<std::string> {
        std::lock_guard lock(state.history_write_lock);
        // The fight file goes first: a delete that fails keeps the fight's slice
        // files with it, so nothing is lost that the fight still needs.
        KY_TRY_VOID(store.delete_fight(id));
        if (state.evidence)
            state.evidence->delete_fight_files(state.app_data_dir, id);
        return NULL_REPLY;
    });
}

}

/*
 * Builds share previews and lists share status on pool threads, and gives fixed answers for the
 * online features. The two pool commands share a pattern: what can fail early is checked while the
 * call still owns its reply, then the reply moves into a shared pointer that the task captures.
 * The task turns an exception into a rejection, so the page is not left waiting. The other
 * commands answer at once, some after reading their arguments.
 */
#include "app/commands/online_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/state_member.h"
#include "blocking/pool.h"
#include "history/fight_history.h"
#include "share/share_preview.h"
#include "share/share_state.h"
#include "json/json.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace ky::app::commands {

namespace {

constexpr std::string_view OFFLINE = "not in this build: it was built without online features";

// The same refusal as an Error, for lambdas that have read their arguments first; reject_offline
// is for commands that read none.
Error offline() { return Error(std::string(OFFLINE)); }

void reject_offline(Call& call) { call.reply.reject(std::string(OFFLINE)); }

}

void preview_share(Call& call)
{
    auto state = app_state(call);
    if (!state)
        return answer(call, state.error());
    auto id = argument<std::string>(call, "fightId");
    if (!id)
        return answer(call, id.error());
    // From here the call's own reply is moved from, so the early answers above have to come before
    // this line. The task may finish long after this function has returned, which is why it holds
    // the reply and copies of what it needs, not the call.
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    // Replaying the logs and compressing at the highest level take seconds: a
    // pool thread of its own, never a gate that other history work waits on.
    call.app.pool.spawn([state = std::move(*state), reply, id = std::move(*id), name = call.name] {
        // Expected failures, such as a missing history store or a fight that does not load, come
        // back as an error and reject with their own text. Exceptions take the catch branches
        // below and get the "preview task failed" prefix.
        auto preview = [&]() -> Result<std::string> {
            // A borrowed pointer into the state; the captured shared state keeps the store alive
            // while the fight loads.
            auto* history = KY_TRY(state_member(name, state->history.get(), "history store"));
            auto record = KY_TRY(history->load_fight(id));
            return json::to_text(KY_TRY(share::preview_fight(state->app_data_dir, record)));
        };
        try {
            auto text = preview();
            if (text)
                reply->resolve_text(std::move(*text));
            else
                reply->reject(text.error().message());
        } catch (std::exception const& exception) {
            reply->reject(std::string("preview task failed: ") + exception.what());
        } catch (...) {
            reply->reject("preview task failed: unknown exception");
        }
    });
}

void share_status(Call& call)
{
    auto state = app_state(call);
    if (!state)
        return answer(call, state.error());
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    // Captures just the folder path, as the status is collected from files and needs nothing else
    // of the state.
    call.app.pool.spawn([folder = (*state)->app_data_dir, reply] {
        try {
            // There is no Result to unpack here: a failure can only arrive as an exception, and
            // its text is passed on without a prefix.
            reply->resolve_text(json::to_text(share::collect_status(folder)));
        } catch (std::exception const& exception) {
            reply->reject(exception.what());
        } catch (...) {
            reply->reject("unknown exception");
        }
    });
}

void release_notes(Call& call) { reject_offline(call); }

void upload_fight(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "fightId"));
        return offline();
    }());
}

void account_status(Call& call) { reject_offline(call); }

void account_begin_link(Call& call) { reject_offline(call); }

void account_party_names(Call& call)
{
    // Leaving enabled out is accepted, so such a call gets the offline refusal and not an argument
    // error.
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(optional_argument<bool>(call, "enabled"));
        return offline();
    }());
}

void backup_status(Call& call) { reject_offline(call); }

void backup_now(Call& call) { reject_offline(call); }

void backup_restore(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "id"));
        return offline();
    }());
}

void backup_delete(Call& call) { reject_offline(call); }

void stream_overlay_configure(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<bool>(call, "enabled"));
        (void)KY_TRY(argument<std::uint16_t>(call, "port"));
        return offline();
    }());
}

void stream_overlay_new_key(Call& call) { reject_offline(call); }

void send_feedback(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "message"));
        (void)KY_TRY(optional_argument<std::string>(call, "contact"));
        return offline();
    }());
}

void guest_claim_code(Call& call) { reject_offline(call); }

void send_logs_to_dev(Call& call) { reject_offline(call); }

// An empty list, not a rejection, so a page that lists the files has nothing to show and no error
// to handle.
void dev_logs_preview(Call& call) { call.reply.resolve(nlohmann::json::array()); }

void account_sign_out(Call& call) { call.reply.resolve(nullptr); }

void account_status_cached(Call& call) { call.reply.resolve(nullptr); }

void guest_status(Call& call) { call.reply.resolve(nlohmann::json { { "hasGuest", false } }); }

void stream_overlay_status(Call& call) { reject_offline(call); }

void stream_overlay_look(Call& call)
{
    // The look must be present, though its content is not used; without it the call fails as an
    // argument error.
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<nlohmann::json>(call, "look"));
        return nullptr;
    }());
}

}

#include "app/commands/online_commands.h"

#include "app/commands/arguments.h"

namespace ky::app::commands {

namespace {

constexpr std::string_view OFFLINE = "not in this build: it was built without online features";

Error offline() { return Error(std::string(OFFLINE)); }

void reject_offline(Call& call) { call.reply.reject(std::string(OFFLINE)); }

}

void check_for_update(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(app_state(call));
        (void)KY_TRY(optional_argument<bool>(call, "ask"));
        return not_built(call);
    }());
}

void preview_share(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(app_state(call));
        (void)KY_TRY(argument<std::string>(call, "fightId"));
        return not_built(call);
    }());
}

void share_status(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(app_state(call));
        return not_built(call);
    }());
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

void dev_logs_preview(Call& call) { call.reply.resolve(nlohmann::json::array()); }

void account_sign_out(Call& call) { call.reply.resolve(nullptr); }

void account_status_cached(Call& call) { call.reply.resolve(nullptr); }

void guest_status(Call& call) { call.reply.resolve(nlohmann::json { { "hasGuest", false } }); }

void stream_overlay_status(Call& call) { reject_offline(call); }

void stream_overlay_look(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<nlohmann::json>(call, "look"));
        return nullptr;
    }());
}

}

#include "app/commands/diagnostics_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/state_member.h"
#include "app/tray.h"
#include "app/window_diagnostics_task.h"
#include "config/settings_keys.h"
#include "i18n/lookup.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "logging/packet_log.h"
#include "windows/plugin_seam.h"

#include <optional>
#include <string>

namespace ky::app::commands {

namespace {

void reload_game_texts(AppState const& state, std::string const& language)
{
    if (!state.data_dir) {
        KY_WARN("No i18n data dir available for language reload");
        return;
    }
    // Readers of the tables see the old or the new names, never a mix.
    i18n::load_game_texts(*state.skill_names, *state.npc_table, state.data_dir, language);
}

}

void set_language(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto const language = KY_TRY(argument<std::string>(call, "language"));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        // Only checked: the reload refills both tables in place.
        (void)KY_TRY(state_member(call.name, state->skill_names.get(), "skill names"));
        (void)KY_TRY(state_member(call.name, state->npc_table.get(), "NPC table"));

        KY_INFO("Language change requested: {}", language);
        reload_game_texts(*state, language);
        // Whether the value changed does not matter: the page has written the key
        // through update_settings just before, which told every window.
        (void)settings->set(settings_keys::LANGUAGE, language);
        tray::refresh_menu(call.app);
        windows::plugin_seam().broadcast("language", language);
        return nullptr;
    }());
}

void set_debug_logging(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        bool const enabled = KY_TRY(argument<bool>(call, "enabled"));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        if (state->app_data_dir.empty())
            return Error(fmt::format("{}: the application state has no application-data folder", call.name));

        auto const switched = logging::set_debug_logging(enabled, state->app_data_dir);
        // The choice is kept even when debug.log could not be opened, so that the
        // next start tries again.
        (void)settings->set(settings_keys::DEBUG_LOGGING_ENABLED, enabled ? "true" : "false");
        // Every switch on snapshots the windows, also when the log was on already.
        if (enabled)
            take_window_snapshot(call.app.shell, "debug logging turned on");
        if (!switched)
            return switched.error();
        return nullptr;
    }());
}

void set_packet_logging(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        bool const enabled = KY_TRY(argument<bool>(call, "enabled"));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        if (state->app_data_dir.empty())
            return Error(fmt::format("{}: the application state has no application-data folder", call.name));

        auto const switched = logging::set_packet_logging(enabled, state->app_data_dir);
        // The choice is kept even when no packet file could be made, so that the
        // next start tries again.
        (void)settings->set(settings_keys::SAVE_RAW_PACKETS, enabled ? "true" : "false");
        if (!switched)
            return switched.error();
        return nullptr;
    }());
}

nlohmann::json diagnostics(capture::CombatPortDetector const& detector, combat::PingTracker const& ping, combat::DataStorage const& store,
    window_detector::Desktop& desktop)
{
    auto const port = detector.locked_port();
    auto const device = detector.locked_device();
    auto const latest_ping = ping.latest();
    auto const damage_generation = store.generation();
    auto const title = window_detector::find_game_window_title(desktop);
    bool const elevated = desktop.meter_elevated();

    nlohmann::json status = nlohmann::json::object();
    status["aion2Window"] = title ? nlohmann::json(*title) : nlohmann::json();
    status["damageGeneration"] = damage_generation;
    // Unlike the capture status, no device reads as null here.
    status["device"] = device ? nlohmann::json(*device) : nlohmann::json();
    status["isAdmin"] = elevated;
    status["ping"] = latest_ping ? nlohmann::json(*latest_ping) : nlohmann::json();
    status["port"] = port ? nlohmann::json(*port) : nlohmann::json();
    return status;
}

nlohmann::json capture_drops_status(capture::CaptureDrops const* drops)
{
    nlohmann::json devices = nlohmann::json::array();
    if (!drops)
        return devices;
    for (auto const& reading : drops->read())
        devices.push_back({ { "device", reading.device }, { "library", reading.library }, { "channel", reading.channel } });
    return devices;
}

void debug_status(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto* detector = KY_TRY(state_member(call.name, state->port_detector.get(), "port detector"));
        auto* ping = KY_TRY(state_member(call.name, state->ping.get(), "ping tracker"));
        auto* store = KY_TRY(state_member(call.name, state->storage.get(), "combat store"));
        auto status = diagnostics(*detector, *ping, *store, window_detector::system_desktop());
        status["captureDrops"] = capture_drops_status(state->capture_drops.get());
        return status;
    }());
}

}

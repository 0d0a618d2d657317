#include "app/commands/plugin_commands.h"

#include "app/commands/arguments.h"
#include "windows/plugin_dock.h"

namespace ky::app::commands {

namespace {

constexpr std::string_view NO_DOWNLOADS = "The offline build does not download plugins.";

// The optional `plugin` argument the dock adds to name the plugin it speaks for.
Result<std::optional<std::string>> plugin_argument(Call const& call) { return optional_argument<std::string>(call, "plugin"); }

}

// The application handle and the calling window are read from the call and
// always read.

void plugin_log(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::string>(call, "message"));
        return not_built(call);
    }());
}

void plugin_storage_get(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::string>(call, "key"));
        return not_built(call);
    }());
}

void plugin_screenshot(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        for (std::string_view key : { "x", "y", "width", "height", "scale" })
            (void)KY_TRY(argument<double>(call, key));
        return not_built(call);
    }());
}

void plugin_fps_admin(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        return not_built(call);
    }());
}

void plugin_abyss_siege(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::uint32_t>(call, "server"));
        return not_built(call);
    }());
}

void plugin_boss_timers(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::uint32_t>(call, "server"));
        return not_built(call);
    }());
}

void plugin_hello(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(optional_argument<bool>(call, "fresh"));
        return not_built(call);
    }());
}

void plugin_widget_open(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(plugin_argument(call));
        (void)KY_TRY(argument<std::string>(call, "name"));
        (void)KY_TRY(argument<double>(call, "width"));
        (void)KY_TRY(argument<double>(call, "height"));
        return not_built(call);
    }());
}

void plugin_open(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "id"));
        return not_built(call);
    }());
}

void plugin_set_docked(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto id = KY_TRY(argument<std::string>(call, "id"));
        auto docked = KY_TRY(argument<bool>(call, "docked"));
        // A plugin's own window is built by the plugin window code, which
        // takes this step over once it exists.
        auto open_own_window = [&](std::string const&) -> Result<void> { return Error("opening a plugin's own window is not built yet"); };
        KY_TRY_VOID(windows::set_docked(call.app, id, docked, open_own_window));
        return nullptr;
    }());
}

void plugin_set_enabled(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "id"));
        (void)KY_TRY(argument<bool>(call, "enabled"));
        return not_built(call);
    }());
}

void plugin_set_dev_mode(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<bool>(call, "enabled"));
        return not_built(call);
    }());
}

void plugin_add_folder(Call& call) { reject_not_built(call); }

void plugin_check_updates(Call& call) { reject_not_built(call); }

void dock_toggle(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> { return KY_TRY(windows::toggle_dock(call.app)); }());
}

void dock_close(Call& call)
{
    windows::close_dock(call.app);
    call.reply.resolve(nullptr);
}

void plugin_install(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "id"));
        return Error(std::string(NO_DOWNLOADS));
    }());
}

void plugin_catalog(Call& call) { call.reply.reject(std::string(NO_DOWNLOADS)); }

void plugin_offer_updates(Call& call) { call.reply.resolve(false); }

}

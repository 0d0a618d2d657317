#include "app/commands/settings_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/state_member.h"
#include "base/parse_integer.h"
#include "base/text.h"
#include "logging/log.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ky::app::commands {

namespace {

// The screenshot commands write this key themselves; pages cannot set it here.
constexpr std::string_view SCREENSHOT_FOLDER_PICKED_KEY = "dpsMeter.screenshotFolderPicked";
// Its older name, carried over once at start: a page cannot name the folder
// through it either.
constexpr std::string_view OLDER_SCREENSHOT_FOLDER_KEY = "dpsMeter.detailsScreenshotFolder";

// A setting read as a signed decimal: trimmed, one optional sign, digits that
// fit 64 bits. Anything else does not read.
std::optional<std::int64_t> setting_integer(std::string const& value)
{
    if (!is_valid_utf8(value))
        return std::nullopt;
    return parse_integer<std::int64_t>(trim_whitespace(value), 10, LeadingPlus::Allowed);
}

// Side effects never fail the command: in a partly built program without the
// store or the calculator they have nothing to change.

void apply_train_time_limit(AppState& state, std::string const& value)
{
    // A value that does not read turns the limit off.
    if (state.storage)
        state.storage->set_train_time_limit_ms(setting_integer(value).value_or(0));
}

void apply_train_auto_reset(AppState& state, std::string const& value)
{
    if (state.storage)
        state.storage->set_train_auto_reset_ms(setting_integer(value).value_or(0));
}

void apply_all_targets_window(AppState& state, std::string const& value)
{
    // The calculator clamps the window and drops its cached selection when the
    // window moves; a value that does not read leaves it as it is.
    std::lock_guard lock(state.calculator_mutex);
    if (state.calculator)
        state.calculator->apply_window_setting(value);
}

// What a key changes in the running program when its value changed, in the
// order the rows stand. A row without `apply` belongs to a part of the program
// that is not built yet: it logs its step and the command goes on.
struct KeyEffect {
    std::string_view key;
    std::string_view step;
    void (*apply)(AppState& state, std::string const& value);
};

constexpr KeyEffect KEY_EFFECTS[] = {
    { "dpsMeter.hotkey", "app::refresh_hotkey_status", nullptr },
    { "dpsMeter.lockHotkey", "app::refresh_hotkey_status", nullptr },
    { "dpsMeter.layoutHotkey", "app::refresh_hotkey_status", nullptr },
    { "dpsMeter.toggleWindowHotkey", "app::refresh_hotkey_status", nullptr },
    { "dpsMeter.pluginWindowsHotkey", "app::refresh_hotkey_status", nullptr },
    { "dpsMeter.fpDetailed", "fp_pin::apply_size", nullptr },
    { "dpsMeter.overlayLocked", "fp_pin::apply_click_through", nullptr },
    { "dpsMeter.overlayLocked", "damage_numbers::apply_click_through", nullptr },
    { "dpsMeter.damageNumbers", "damage_numbers::apply_setting", nullptr },
    { "dpsMeter.globalHotkeys", "app::register_global_hotkeys", nullptr },
    { "dpsMeter.pluginHotkeys", "app::sync_plugin_hotkeys", nullptr },
    { "dpsMeter.watchdogEnabled", "watchdog::set_enabled", nullptr },
    { "dpsMeter.trainTimeLimitMs", "DataStorage::set_train_time_limit_ms", apply_train_time_limit },
    { "dpsMeter.trainAutoResetMs", "DataStorage::set_train_auto_reset_ms", apply_train_auto_reset },
    { "dpsMeter.hideForGameMenus", "game_menus::apply_hiding", nullptr },
    { "dpsMeter.allTargetsWindowMs", "DpsCalculator::apply_window_setting", apply_all_targets_window },
};

void apply_key_effects(AppState& state, std::string const& key, std::string const& value)
{
    for (auto const& effect : KEY_EFFECTS) {
        if (effect.key != key)
            continue;
        if (effect.apply == nullptr) {
            KY_DEBUG("{}: not built yet", effect.step);
            continue;
        }
        effect.apply(state, value);
    }
}

}

void get_settings(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        return nlohmann::json(settings->all());
    }());
}

void update_settings(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto key = KY_TRY(argument<std::string>(call, "key"));
        auto value = KY_TRY(argument<std::string>(call, "value"));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        if (key == SCREENSHOT_FOLDER_PICKED_KEY || key == OLDER_SCREENSHOT_FOLDER_KEY)
            return nlohmann::json();
        // An unchanged value changes nothing further and tells no window.
        if (!settings->set(key, value))
            return nlohmann::json();
        // The settings lock is released here, so an effect may read the settings.
        apply_key_effects(*state, key, value);
        nlohmann::json payload = nlohmann::json::object();
        payload["key"] = key;
        payload["value"] = value;
        call.app.shell.emit("setting-changed", payload);
        return nlohmann::json();
    }());
}

void clear_settings(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        // The store asks for a background save itself. Windows, hotkeys and the
        // calculator keep their state until a key is written anew or the program
        // starts again.
        settings->clear();
        return nlohmann::json();
    }());
}

}

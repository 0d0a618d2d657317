/*
 * Ties stored settings to the parts of the program that act on them, through the ROWS table. At
 * start, apply_start_settings looks up the key of each row with a start function and hands a value
 * that reads straight to the calculator or the store. Later, apply_changed_setting finds the row
 * of the changed key and runs its steps, which reach their targets through AppState or the global
 * handle. Both paths read text through value_of, but they treat an unreadable number differently:
 * start-up skips it, a change still runs the steps.
 */
#include "app/settings_table.h"
#include "app/desktop_watchers.h"
#include "app/global_hotkeys.h"
#include "app/plugin_host_seam.h"
#include "app/watchdog_host.h"
#include "combat/store/training/training_write.h"

#include "base/parse_integer.h"
#include "base/text.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "logging/watchdog.h"
#include "windows/damage_numbers_window.h"
#include "windows/fp_pin_window.h"

#include <mutex>

namespace ky::app {

namespace {

void start_all_targets_window(StartTargets const& targets, SettingValue const& value)
{
    // Hands on the text, not the parsed number, which here only decides whether the row runs at
    // all.
    targets.calculator.apply_window_setting(value.text);
}

void start_train_time_limit(StartTargets const& targets, SettingValue const& value)
{
    // The number is present because apply_start_settings skips an Integer row that does not read;
    // under a Text row this dereference would have no value.
    targets.storage.training().set_train_time_limit_ms(*value.number);
}

void start_train_auto_reset(StartTargets const& targets, SettingValue const& value)
{
    targets.storage.training().set_train_auto_reset_ms(*value.number);
}

void change_train_time_limit(AppState& state, SettingValue const& value)
{
    // A value that does not read turns the limit off.
    if (state.storage)
        state.storage->training().set_train_time_limit_ms(value.number.value_or(0));
}

void change_train_auto_reset(AppState& state, SettingValue const& value)
{
    // A change to "abc" is handed on as 0, where the same text at start would be skipped and leave
    // the store as it was.
    if (state.storage)
        state.storage->training().set_train_auto_reset_ms(value.number.value_or(0));
}

void change_all_targets_window(AppState& state, SettingValue const& value)
{
    // The calculator clamps the window and drops its cached selection when the
    // window moves; a value that does not read leaves it as it is.
    std::lock_guard lock(state.calculator_mutex);
    // Tested under the lock, so that the pointer holds from the test to the call against others
    // that take calculator_mutex.
    if (state.calculator)
        state.calculator->apply_window_setting(value.text);
}

void change_watchdog_enabled(AppState& state, SettingValue const& value)
{
    // Only the exact text switches it on; anything else, "True" and "1" too, is off.
    // Without a handle there is no program to watch yet.
    if (auto app = global_handle())
        logging::watchdog::set_enabled(watchdog_host(*app), state.app_data_dir, value.text == "true");
}

// Five rows share this step, and it ignores its arguments: the refresh gets the handle alone and
// is not told which hotkey changed.
void change_hotkey_key(AppState&, SettingValue const&)
{
    if (auto app = global_handle())
        refresh_hotkey_status(*app);
}

void change_plugin_hotkeys(AppState&, SettingValue const&)
{
    if (auto app = global_handle())
        sync_plugin_hotkeys(*app);
}

void change_global_hotkeys(AppState&, SettingValue const&)
{
    if (auto app = global_handle())
        register_global_hotkeys(*app);
}

void change_hide_for_game_menus(AppState&, SettingValue const&)
{
    // The overlays follow at once when a menu is open; without a handle there
    // are no windows yet.
    if (auto app = global_handle())
        post_game_menu_hiding(*app);
}

void change_damage_numbers(AppState& state, SettingValue const&)
{
    // Without a handle there are no windows to open or close yet.
    if (auto app = global_handle())
        windows::apply_damage_numbers_setting(*app, state.storage);
}

void change_damage_numbers_pointer(AppState&, SettingValue const&)
{
    if (auto app = global_handle())
        windows::apply_damage_numbers_click_through(*app);
}

void change_fp_pin_size(AppState&, SettingValue const&)
{
    if (auto app = global_handle())
        windows::apply_fp_pin_size(*app);
}

void change_fp_pin_click_through(AppState&, SettingValue const&)
{
    if (auto app = global_handle())
        windows::apply_fp_pin_click_through(*app);
}

constexpr ChangeStep HOTKEY_STEP { "app::refresh_hotkey_status", change_hotkey_key };

// The rows with a start function all read as Integer, which the dereferences in the training start
// functions rely on.
constexpr SettingRow ROWS[] = {
    { settings_keys::RELOAD_HOTKEY, "", SettingRead::Text, nullptr, { HOTKEY_STEP } },
    { settings_keys::LOCK_HOTKEY, "", SettingRead::Text, nullptr, { HOTKEY_STEP } },
    { settings_keys::LAYOUT_HOTKEY, "", SettingRead::Text, nullptr, { HOTKEY_STEP } },
    { settings_keys::TOGGLE_WINDOW_HOTKEY, "", SettingRead::Text, nullptr, { HOTKEY_STEP } },
    { settings_keys::PLUGIN_WINDOWS_HOTKEY, "", SettingRead::Text, nullptr, { HOTKEY_STEP } },
    { settings_keys::FP_DETAILED, "", SettingRead::Text, nullptr, { { "fp_pin::apply_size", change_fp_pin_size } } },
    { settings_keys::OVERLAY_LOCKED, "", SettingRead::Text, nullptr,
        { { "fp_pin::apply_click_through", change_fp_pin_click_through }, { "damage_numbers::apply_click_through", change_damage_numbers_pointer } } },
    { settings_keys::DAMAGE_NUMBERS, "", SettingRead::Text, nullptr, { { "damage_numbers::apply_setting", change_damage_numbers } } },
    { settings_keys::GLOBAL_HOTKEYS, "", SettingRead::Text, nullptr, { { "app::register_global_hotkeys", change_global_hotkeys } } },
    { settings_keys::PLUGIN_HOTKEYS, "", SettingRead::Text, nullptr, { { "app::sync_plugin_hotkeys", change_plugin_hotkeys } } },
    { settings_keys::WATCHDOG_ENABLED, "", SettingRead::Text, nullptr, { { "watchdog::set_enabled", change_watchdog_enabled } } },
    // Zero is no limit; the store keeps a value below 1 as 0 and caps it at a day.
    { settings_keys::TRAIN_TIME_LIMIT_MS, "0", SettingRead::Integer, start_train_time_limit,
        { { "TrainingWrite::set_train_time_limit_ms", change_train_time_limit } } },
    { settings_keys::TRAIN_AUTO_RESET_MS, "0", SettingRead::Integer, start_train_auto_reset,
        { { "TrainingWrite::set_train_auto_reset_ms", change_train_auto_reset } } },
    { settings_keys::HIDE_FOR_GAME_MENUS, "", SettingRead::Text, nullptr, { { "game_menus::apply_hiding", change_hide_for_game_menus } } },
    { settings_keys::ALL_TARGETS_WINDOW_MS, "120000", SettingRead::Integer, start_all_targets_window,
        { { "DpsCalculator::apply_window_setting", change_all_targets_window } } },
};

// The result keeps a reference to `text`, not a copy, so the string must outlive it; both callers
// hold theirs until the row is done.
SettingValue value_of(SettingRow const& row, std::string const& text)
{
    if (row.read == SettingRead::Integer)
        return { text, read_setting_integer(text) };
    return { text, std::nullopt };
}

}

// ROWS has static storage, so the span stays valid for the whole run.
std::span<SettingRow const> setting_rows() { return ROWS; }

std::optional<std::int64_t> read_setting_integer(std::string_view text)
{
    if (!is_valid_utf8(text))
        return std::nullopt;
    // For example, " +5 " is trimmed to "+5" and gives 5, while "1.5" and the empty text give
    // none.
    return parse_integer<std::int64_t>(trim_whitespace(text), 10, LeadingPlus::Allowed);
}

void apply_start_settings(config::Settings const& settings, combat::DpsCalculator& calculator, combat::DataStorage& storage)
{
    StartTargets const targets { calculator, storage };
    for (auto const& row : ROWS) {
        if (row.on_start == nullptr)
            continue;
        auto const text = settings.get(std::string(row.key));
        // A missing key is passed over; the row's `fallback` is not put in its place, so the
        // calculator and the store keep what they were built with.
        if (!text)
            continue;
        SettingValue const value = value_of(row, *text);
        // Tests for presence, not for zero: a stored "0" has a number and still goes to the store.
        if (row.read == SettingRead::Integer && !value.number)
            continue;
        row.on_start(targets, value);
    }
}

void apply_changed_setting(AppState& state, std::string const& key, std::string const& value)
{
    for (auto const& row : ROWS) {
        if (row.key != key)
            continue;
        SettingValue const read = value_of(row, value);
        // Slot order counts: a change of OVERLAY_LOCKED runs the fp pin step first, then the
        // damage numbers step.
        for (auto const& step : row.on_change) {
            // A row with one step leaves the second slot empty.
            if (step.apply != nullptr)
                step.apply(state, read);
        }
    }
}

}

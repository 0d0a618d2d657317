#pragma once

#include "app/app_state.h"
#include "combat/store/core/data_storage.h"
#include "combat/views/dps_calculator.h"
#include "config/settings.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The settings the program itself acts on, one row per key: how its text reads,
// what holds while it is missing, what start-up does with it and what a changed
// value does. Start-up and the settings commands both walk these rows, so a new
// setting is one row here.
namespace ky::app {

// How a row reads the stored text.
enum class SettingRead {
    // Handed on as stored; the part that takes it reads it.
    Text,
    // Trimmed, one optional sign, decimal digits that fit 64 bits. Anything
    // else does not read.
    Integer,
};

// The text and, for an integer row, its number (none when it does not read).
struct SettingValue {
    std::string const& text;
    std::optional<std::int64_t> number;
};

// What start-up hands the rows that act at start.
struct StartTargets {
    combat::DpsCalculator& calculator;
    combat::DataStorage& storage;
};

// One step a changed value runs: its name, and what it does. Every named step
// has `apply`; an unnamed one fills an unused slot.
struct ChangeStep {
    std::string_view step;
    void (*apply)(AppState& state, SettingValue const& value) = nullptr;
};

struct SettingRow {
    std::string_view key;
    // What holds while the key is missing, as the row reads it; empty when the
    // part that takes the value keeps its own state.
    std::string_view fallback;
    SettingRead read;
    // Runs at start when the key is present and its value reads; a missing or
    // unreadable value leaves the part's own default.
    void (*on_start)(StartTargets const& targets, SettingValue const& value) = nullptr;
    // Run in order when the value changed; an unused slot has an empty step.
    ChangeStep on_change[2] = {};
};

// The rows in the order their steps run.
std::span<SettingRow const> setting_rows();

// The row's reading of a text.
std::optional<std::int64_t> read_setting_integer(std::string_view text);

// The calculator's all-targets window and the training limits the store takes at start.
void apply_start_settings(config::Settings const& settings, combat::DpsCalculator& calculator, combat::DataStorage& storage);

// What a changed key does in the running program, after the settings lock is
// released. Side effects never fail: in a partly built program without the
// store or the calculator they have nothing to change.
void apply_changed_setting(AppState& state, std::string const& key, std::string const& value);

}

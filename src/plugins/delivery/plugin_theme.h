#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ky::config {
class Settings;
}

// The colours plugin pages take from the Settings window: background, panel
// and accent, each "#" and six lower-case hexadecimal digits. The Settings
// window sends them; they are kept in dpsMeter.pluginTheme and handed to every
// plugin page. Any thread.
namespace ky::plugins {

struct PluginTheme {
    std::string bg;
    std::string panel;
    std::string accent;
    bool operator==(PluginTheme const&) const = default;
};

// bg "#0a0e16", panel "#0a0e16", accent "#8fc2ff": used whenever no valid
// theme is kept.
PluginTheme default_theme();

// The member `member` of `value` as a colour in lower case: a text of exactly
// "#" and six digits of 0-9, a-f or A-F. None for anything else.
std::optional<std::string> theme_key(nlohmann::json const& value, std::string_view member);

// A theme from the members bg, panel and accent of `value`; none when any of
// the three is missing or no colour. Other members are ignored.
std::optional<PluginTheme> theme_json(nlohmann::json const& value);

// The theme as the JSON object plugins get: {"accent", "bg", "panel"}.
nlohmann::json to_json(PluginTheme const& theme);

// The theme as it is kept: compact JSON text, members in the order accent, bg,
// panel.
std::string theme_text(PluginTheme const& theme);

// The kept theme read back from its text: none when the text is no JSON
// (trailing characters besides white space included) or no valid theme.
std::optional<PluginTheme> read_theme_text(std::string_view text);

// The kept theme, or the defaults (all three together) when there are no
// settings, nothing is kept or what is kept is no valid theme.
PluginTheme theme(config::Settings const* settings);

}

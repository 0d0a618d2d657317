/*
 * Checks the three theme colours and converts them between JSON values, the kept text and the
 * struct. Reading goes from the setting through the JSON parse to a check of each member, and a
 * failure at any step gives up the whole theme instead of mixing kept colours with defaults.
 * Colours that pass are in lower case, so the same colour compares equal whatever case it arrived
 * in.
 */
#include "plugins/delivery/plugin_theme.h"

#include "base/text.h"
#include "config/settings.h"
#include "config/settings_keys.h"

#include <fmt/format.h>

namespace ky::plugins {

namespace {

constexpr std::size_t COLOUR_LENGTH = 7;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}

PluginTheme default_theme() { return { .bg = "#0a0e16", .panel = "#0a0e16", .accent = "#8fc2ff" }; }

std::optional<std::string> theme_key(nlohmann::json const& value, std::string_view member)
{
    if (!value.is_object())
        return std::nullopt;
    auto found = value.find(member);
    if (found == value.end() || !found->is_string())
        return std::nullopt;
    auto const& text = found->get_ref<std::string const&>();
    // The length is tested first, so front() is not reached on an empty text.
    if (text.size() != COLOUR_LENGTH || text.front() != '#')
        return std::nullopt;
    std::string colour = "#";
    for (char c : std::string_view(text).substr(1)) {
        if (!is_hex_digit(c))
            return std::nullopt;
        // "#8FC2FF" comes out as "#8fc2ff".
        colour += to_ascii_lower(c);
    }
    return colour;
}

std::optional<PluginTheme> theme_json(nlohmann::json const& value)
{
    auto bg = theme_key(value, "bg");
    if (!bg)
        return std::nullopt;
    auto panel = theme_key(value, "panel");
    if (!panel)
        return std::nullopt;
    auto accent = theme_key(value, "accent");
    if (!accent)
        return std::nullopt;
    return PluginTheme { .bg = std::move(*bg), .panel = std::move(*panel), .accent = std::move(*accent) };
}

nlohmann::json to_json(PluginTheme const& theme) { return { { "accent", theme.accent }, { "bg", theme.bg }, { "panel", theme.panel } }; }

// The colours are checked ASCII, so they need no escaping.
std::string theme_text(PluginTheme const& theme)
{
    // Doubled braces print as single ones. The members stand in byte order, the order in which the
    // object from to_json lists them too.
    return fmt::format(R"({{"accent":"{}","bg":"{}","panel":"{}"}})", theme.accent, theme.bg, theme.panel);
}

std::optional<PluginTheme> read_theme_text(std::string_view text)
{
    auto value = nlohmann::json::parse(text, nullptr, /* allow_exceptions= */ false);
    // With exceptions off, broken text comes back as a discarded value. Text such as "[]" parses
    // well and is turned away by theme_json instead.
    if (value.is_discarded())
        return std::nullopt;
    return theme_json(value);
}

PluginTheme theme(config::Settings const* settings)
{
    if (settings == nullptr)
        return default_theme();
    auto kept = settings->get(settings_keys::PLUGIN_THEME);
    if (!kept)
        return default_theme();
    return read_theme_text(*kept).value_or(default_theme());
}

}

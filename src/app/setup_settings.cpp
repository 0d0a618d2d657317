/*
 * Reads the start-up settings as typed values, giving none, or 0 for the height, when the stored
 * text is missing or does not parse.
 */
#include "app/setup_settings.h"

#include "base/parse_integer.h"
#include "base/text.h"
#include "config/settings_keys.h"

namespace ky::app {

namespace {

template<std::integral T>
std::optional<T> read_number(config::Settings const& settings, std::string const& key, bool trimmed)
{
    auto value = settings.get(key);
    if (!value)
        return std::nullopt;
    // The view borrows from `value`, so that string has to outlive the parse.
    std::string_view text = *value;
    if (trimmed)
        text = trim_whitespace(text);
    return parse_integer<T>(text, 10, LeadingPlus::Allowed);
}

}

std::int32_t main_window_height(config::Settings const& settings)
{
    return read_number<std::int32_t>(settings, "window.h", true).value_or(0);
}

std::optional<std::string> manual_device(config::Settings const& settings)
{
    // A missing flag differs from "false" too, so without that exact text the manual device is
    // ignored.
    if (settings.get(settings_keys::AUTO_DETECT_DEVICE) != "false")
        return std::nullopt;
    auto device = settings.get(settings_keys::MANUAL_DEVICE);
    // Trimming serves this test alone: " eth0 " is returned with its spaces.
    if (!device || trim_whitespace(*device).empty())
        return std::nullopt;
    return device;
}

std::optional<shell::Point> given_meter_place(config::Settings const& settings)
{
    auto x = read_number<std::int32_t>(settings, "window.x", false);
    auto y = read_number<std::int32_t>(settings, "window.y", false);
    if (!x || !y)
        return std::nullopt;
    return shell::Point { *x, *y };
}

}

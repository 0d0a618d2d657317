/*
 * Works out a plugin window's opening and minimum sizes, and converts the user's kept size to and
 * from text. The default comes from the manifest's panel with the bar added on top, and the
 * minimum is derived from that default. Kept text is parsed strictly and range-tested, with small
 * sizes refused and large ones cut.
 */
#include "plugins/places/plugin_window_size.h"

#include "base/saturate.h"
#include "base/text.h"
#include "config/settings.h"
#include "config/settings_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ky::plugins {

namespace {

constexpr double SMALLEST_KEPT_SIDE = 120;
constexpr double WIDEST_KEPT = 2000;
constexpr double HIGHEST_KEPT = 1600;
constexpr int BAR_HEIGHT = 30;

// A panel side when it is a number; NaN cannot come from JSON text, but a value
// built elsewhere is refused all the same.
std::optional<double> panel_side(nlohmann::json const& panel, char const* name)
{
    auto member = panel.find(name);
    // A number written as a JSON string, such as "400", is not a number here and leaves the
    // default in place.
    if (member == panel.end() || !member->is_number())
        return std::nullopt;
    double value = member->get<double>();
    if (std::isnan(value))
        return std::nullopt;
    return value;
}

// Halves round away from zero, and a value outside the range of int saturates instead of
// overflowing in the cast.
int rounded(double value) { return saturating_cast<int>(std::round(value)); }

}

std::optional<double> read_number(std::string_view text)
{
    if (!is_valid_utf8(text))
        return std::nullopt;
    text = trim_whitespace(text);
    // std::from_chars accepts a leading minus but no plus, so one plus is removed first.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    double value = 0;
    auto const* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Parsing must reach the end of the text, so "640px" is refused although it begins with a
    // number.
    if (error != std::errc {} || stop != end)
        return std::nullopt;
    return value;
}

shell::Size default_window_size(std::optional<nlohmann::json> const& ui)
{
    double width = 360;
    double height = 480;
    if (ui && ui->is_object()) {
        auto panel = ui->find("panel");
        if (panel != ui->end() && panel->is_object()) {
            width = panel_side(*panel, "width").value_or(width);
            height = panel_side(*panel, "height").value_or(height);
        }
    }
    // The bar is added after the clamp, so the total height runs from 90 to 1230: a panel height
    // of 20 gives 90 and one of 2000 gives 1230.
    return { rounded(std::clamp(width, 240.0, 1200.0)), rounded(std::clamp(height, 60.0, 1200.0)) + BAR_HEIGHT };
}

// The minimum never exceeds the default height: a default of 90 gives 90, and 510 gives 230.
shell::Size minimum_window_size(shell::Size default_size) { return { 240, std::min(default_size.height, 230) }; }

std::optional<shell::Size> read_window_size(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    auto const parts = split_at_first(*text, ',');
    if (!parts)
        return std::nullopt;
    auto width = read_number(parts->first);
    auto height = read_number(parts->second);
    if (!width || !height)
        return std::nullopt;
    // NaN is below no limit, so the side tests alone would let it through. They run before
    // rounding, so 119.6 is refused.
    if (!std::isfinite(*width) || !std::isfinite(*height) || *width < SMALLEST_KEPT_SIDE || *height < SMALLEST_KEPT_SIDE)
        return std::nullopt;
    // Too large is cut, not refused: "3000,900" becomes 2000 by 900, while "3000,100" has already
    // given none.
    return shell::Size { rounded(std::min(*width, WIDEST_KEPT)), rounded(std::min(*height, HIGHEST_KEPT)) };
}

std::optional<shell::Size> saved_window_size(config::Settings const* settings, std::string const& place_key)
{
    if (settings == nullptr)
        return std::nullopt;
    return read_window_size(settings->get(settings_keys::plugin_window_size(place_key)));
}

std::string window_size_text(double width, double height)
{
    // Rounding comes before the integer cast, which would otherwise drop the fraction: 640.5 is
    // kept as 641.
    return fmt::format("{},{}", saturating_cast<std::int64_t>(std::round(width)), saturating_cast<std::int64_t>(std::round(height)));
}

}

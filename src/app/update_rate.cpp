/*
 * Turns two stored settings texts into numbers, giving a fixed fallback instead of an error. Both
 * functions check for UTF-8, trim and then parse, and they keep nothing between calls.
 */
#include "app/update_rate.h"

#include "base/parse_integer.h"
#include "base/text.h"
#include "config/settings_keys.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace ky::app {

namespace {

constexpr std::uint32_t DEFAULT_RATE_MS = 200;
constexpr std::array<std::uint32_t, 4> ALLOWED_RATES_MS { 100, 200, 250, 500 };

}

std::uint32_t update_rate_ms(config::Settings const& settings)
{
    std::optional<std::string> text = settings.get(settings_keys::UPDATE_RATE_MS);
    // Text that is not UTF-8 cannot spell a number; the trim needs UTF-8.
    if (!text || !is_valid_utf8(*text))
        return DEFAULT_RATE_MS;
    auto rate = parse_integer<std::uint32_t>(trim_whitespace(*text), 10, LeadingPlus::Allowed);
    // The number must equal a listed rate and is not rounded to one: " +250 " gives 250, while 300
    // parses and still gives 200.
    if (!rate || std::find(ALLOWED_RATES_MS.begin(), ALLOWED_RATES_MS.end(), *rate) == ALLOWED_RATES_MS.end())
        return DEFAULT_RATE_MS;
    return *rate;
}

std::uint32_t hide_out_of_combat_secs(config::Settings const& settings)
{
    std::optional<std::string> text = settings.get(settings_keys::HIDE_OUT_OF_COMBAT);
    if (!text || !is_valid_utf8(*text))
        return 0;
    // No list limits this value, so "7" gives 7.
    return parse_integer<std::uint32_t>(trim_whitespace(*text), 10, LeadingPlus::Allowed).value_or(0);
}

}

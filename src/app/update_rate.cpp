#include "app/update_rate.h"

#include "base/parse_integer.h"
#include "base/text.h"

#include <algorithm>
#include <array>

namespace ky::app {

namespace {

constexpr std::uint32_t DEFAULT_RATE_MS = 200;
constexpr std::array<std::uint32_t, 4> ALLOWED_RATES_MS { 100, 200, 250, 500 };

}

std::uint32_t update_rate_ms(config::Settings const& settings)
{
    auto text = settings.get("dpsMeter.updateRateMs");
    if (!text)
        return DEFAULT_RATE_MS;
    auto rate = parse_integer<std::uint32_t>(trim_whitespace(*text), 10, LeadingPlus::Allowed);
    if (!rate || std::ranges::find(ALLOWED_RATES_MS, *rate) == ALLOWED_RATES_MS.end())
        return DEFAULT_RATE_MS;
    return *rate;
}

}

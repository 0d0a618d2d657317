#include "combat/records/ping_death_stats.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

// A widget page's arguments, parsed as the command channel parses them: the reader
// refuses them or gives rectangles made of numbers the page sent.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto arguments = nlohmann::json::parse(input, nullptr, /* allow_exceptions= */ false);
    if (arguments.is_discarded())
        return 0;
    auto rects = ky::combat::read_rects_argument(arguments);
    if (!rects || !*rects)
        return 0;
    auto const& given = arguments["rects"];
    if (!given.is_array() || given.size() != (*rects)->size())
        std::abort();
    for (auto const& rect : **rects) {
        for (double value : { rect.x, rect.y, rect.width, rect.height }) {
            if (!std::isfinite(value))
                std::abort(); // parsed JSON holds finite numbers only
        }
    }
    return 0;
}

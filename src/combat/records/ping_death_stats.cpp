/*
 * Takes an optional rectangle list out of a command's arguments, keeping "not given" apart from an
 * empty list and from a reading error.
 */
#include "combat/records/ping_death_stats.h"

#include "json/json.h"

namespace ky::combat {

Result<std::optional<std::vector<AreaRect>>> read_rects_argument(nlohmann::json const& arguments)
{
    if (!arguments.is_object())
        return std::optional<std::vector<AreaRect>> {};
    auto found = arguments.find("rects");
    if (found == arguments.end() || found->is_null())
        return std::optional<std::vector<AreaRect>> {};
    // A malformed list returns its error here.
    auto rects = KY_TRY(json::read_value<std::vector<AreaRect>>(*found));
    return std::optional<std::vector<AreaRect>>(std::move(rects));
}

}

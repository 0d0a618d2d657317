/*
 * Maps the text of the anchor setting to an enum value, falling back to the top edge for missing
 * or invalid UTF-8 text.
 */
#include "config/meter_anchor.h"

#include "base/text.h"

namespace ky::config {

MeterAnchor parse_meter_anchor(std::optional<std::string_view> setting)
{
    if (!setting || !is_valid_utf8(*setting))
        return MeterAnchor::Top;
    std::string_view value = trim_whitespace(*setting);
    if (value == "middle")
        return MeterAnchor::Middle;
    if (value == "bottom")
        return MeterAnchor::Bottom;
    return MeterAnchor::Top;
}

}

#include "plugins/places/widget_messages.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever a widget page sends as its click areas or a plugin as a message:
// reading never fails other than with a reason, accepted areas hold only
// finite values within the limits, and an accepted message fits the limit.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace ky::plugins::widgets;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return 0;
    if (auto message = message_text(value); message && message->size() > MAX_MESSAGE_BYTES)
        std::abort();
    auto const* rects_value = &value;
    double scale = 1;
    if (value.is_object() && value.contains("rects")) {
        rects_value = &value["rects"];
        if (value.contains("scale") && value["scale"].is_number())
            scale = value["scale"].get<double>();
    }
    auto rects = read_click_rects(*rects_value);
    if (!rects) {
        if (rects.error().message().empty())
            std::abort();
        return 0;
    }
    auto areas = checked_areas(*rects, scale);
    if (!areas)
        return 0;
    if (areas->rects.size() > MAX_CLICK_RECTS || !(areas->scale > 0 && areas->scale <= MAX_AREA_SCALE))
        std::abort();
    for (auto const& rect : areas->rects) {
        for (double v : { rect.x, rect.y, rect.width, rect.height }) {
            if (!std::isfinite(v) || v < 0 || v > MAX_AREA_VALUE)
                std::abort();
        }
    }
    return 0;
}

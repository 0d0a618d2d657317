#include "app/commands/window_commands.h"

#include "app/commands/arguments.h"

namespace ky::app::commands {

// The application handle and the calling window are read from the call and
// always read.

void resize_window(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<double>(call, "width"));
        (void)KY_TRY(argument<double>(call, "height"));
        (void)KY_TRY(optional_argument<double>(call, "scale"));
        (void)KY_TRY(optional_argument<bool>(call, "preserveAnchor"));
        (void)KY_TRY(optional_argument<bool>(call, "playerResize"));
        return not_built(call);
    }());
}

void begin_window_resize(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<double>(call, "minWidth"));
        (void)KY_TRY(argument<double>(call, "minHeight"));
        (void)KY_TRY(argument<double>(call, "scale"));
        // No compositor of this desktop resizes a window for us: the pages
        // fall back to their own edge drag.
        return Error("Compositor resize is unavailable");
    }());
}

void open_details_window(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::uint32_t>(call, "monitorIndex"));
        return not_built(call);
    }());
}

void request_details_view(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<nlohmann::json>(call, "payload"));
        return not_built(call);
    }());
}

void open_settings_window(Call& call) { reject_not_built(call); }

void open_settings_at(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::string>(call, "section"));
        return not_built(call);
    }());
}

void layout_edit_start(Call& call) { reject_not_built(call); }

void fp_pin_show(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<bool>(call, "on"));
        return not_built(call);
    }());
}

}

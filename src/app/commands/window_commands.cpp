#include "app/commands/window_commands.h"

#include "app/commands/arguments.h"
#include "app/details_request.h"
#include "app/settings_window.h"
#include "windows/details_placement.h"
#include "windows/fp_pin_window.h"
#include "windows/layout_editing.h"
#include "windows/meter_resize.h"

#include <memory>

namespace ky::app::commands {

namespace {

// Answers null when it goes: after the UI thread ran the step that holds it,
// or when the step was dropped unrun because the shell had ended.
class NullOnRelease {
public:
    explicit NullOnRelease(shell::Reply reply)
        : m_reply(std::move(reply))
    {
    }
    ~NullOnRelease() { m_reply.resolve(nullptr); }
    NullOnRelease(NullOnRelease const&) = delete;
    NullOnRelease& operator=(NullOnRelease const&) = delete;

private:
    shell::Reply m_reply;
};

Result<windows::MeterResize> read_meter_resize(Call const& call)
{
    windows::MeterResize request;
    request.width = KY_TRY(argument<double>(call, "width"));
    request.height = KY_TRY(argument<double>(call, "height"));
    request.scale = KY_TRY(optional_argument<double>(call, "scale"));
    request.preserve_anchor = KY_TRY(optional_argument<bool>(call, "preserveAnchor")).value_or(false);
    request.player_resize = KY_TRY(optional_argument<bool>(call, "playerResize")).value_or(false);
    return request;
}

}

// The application handle and the calling window are read from the call and
// always read.

void resize_window(Call& call)
{
    auto request = read_meter_resize(call);
    if (!request) {
        call.reply.reject(request.error().message());
        return;
    }
    // The reply waits for the step, so that sizes sent one after another are
    // applied in that order; it is null whatever became of the step.
    auto released = std::make_shared<NullOnRelease>(std::move(call.reply));
    call.app.shell.post([app = call.app, request = *request, released]() mutable {
        resize_meter(app, request);
        released.reset();
    });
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
        auto const index = KY_TRY(argument<std::uint64_t>(call, "monitorIndex"));
        KY_TRY_VOID(open_details_on_monitor(call.app, index, windows::MonitorChoice::Explicit));
        return nlohmann::json();
    }());
}

void request_details_view(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto payload = KY_TRY(argument<nlohmann::json>(call, "payload"));
        KY_TRY_VOID(app::request_details_view(call.app, std::move(payload)));
        return nlohmann::json();
    }());
}

void open_settings_window(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        KY_TRY_VOID(show_settings(call.app));
        return nlohmann::json();
    }());
}

void open_settings_at(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto const section = KY_TRY(argument<std::string>(call, "section"));
        KY_TRY_VOID(app::open_settings_at(call.app, section));
        return nlohmann::json();
    }());
}

void layout_edit_start(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        KY_TRY_VOID(windows::check_bar_caller(call.label));
        KY_TRY_VOID(windows::start_layout_editing(call.app));
        return nlohmann::json();
    }());
}

void fp_pin_show(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        bool const on = KY_TRY(argument<bool>(call, "on"));
        if (on)
            KY_TRY_VOID(windows::show_fp_pin(call.app));
        else
            windows::close_fp_pin(call.app);
        return nlohmann::json();
    }());
}

void fp_pin_shown(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        bool const shown = KY_TRY(argument<bool>(call, "shown"));
        windows::set_fp_pin_shown(call.app, call.label, shown);
        return nlohmann::json();
    }());
}

void fp_pin_drag(Call& call)
{
    windows::drag_fp_pin(call.app, call.label);
    call.reply.resolve(nullptr);
}

}

#include "app/commands/readiness_commands.h"

#include "app/commands/arguments.h"
#include "logging/log.h"
#include "windows/details_placement.h"
#include "windows/meter_visibility.h"
#include "windows/monitor_list.h"

namespace ky::app::commands {

namespace {

void close_window(Call& call, std::string const& label)
{
    // A missing window or a refused request leaves nothing to close.
    (void)call.app.shell.request_close(label);
    call.reply.resolve(nullptr);
}

}

void main_window_ready(Call& call)
{
    // The meter page shows itself; this only keeps a switched-off meter hidden.
    windows::apply_start_visibility(call.app, call.label);
    call.reply.resolve(nullptr);
}

void tool_window_ready(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto label = KY_TRY(argument<std::string>(call, "label"));
        if (!call.app.shell.window_exists(label))
            return false;
        // Failed requests are dropped: the page revealed itself already.
        (void)call.app.shell.show(label);
        (void)call.app.shell.focus(label);
        return true;
    }());
}

void details_window_ready(Call& call)
{
    (void)call.app.shell.show(call.label); // the page revealed itself already
    KY_INFO("{} window revealed (frontend ready)", call.label);
    if (call.label == "details") {
        if (auto monitor = windows::last_details_monitor())
            windows::emit_details_placed(call.app, *monitor);
    }
    call.reply.resolve(nullptr);
}

void close_details_window(Call& call) { close_window(call, "details"); }

void close_settings_window(Call& call) { close_window(call, "settings"); }

void close_tool_window(Call& call) { close_window(call, call.label); }

void list_monitors(Call& call) { call.reply.resolve(windows::monitor_entries(call.app.shell.monitors())); }

}

/*
 * Gathers facts about monitors and windows and passes them to the diagnostics dump, at times set
 * by runtime timers. A timer's callback only posts the work to the shell, where the task first
 * asks whether a snapshot is wanted, then gathers and dumps.
 */
#include "app/window_diagnostics_task.h"

#include "windows/window_ops.h"

#include <string>

namespace ky::app {

namespace {

void snapshot_on_ui_thread(AppHandle app, std::string_view reason)
{
    // The task runs later, so it owns a copy of the reason; the shell is held by reference and
    // must outlive the queued task.
    app.shell.post([&shell = app.shell, reason = std::string(reason)] { take_window_snapshot(shell, reason); });
}

// Arms a single timer whose callback arms the next one. Each period counts from the moment the
// callback runs, so a late callback moves all later ones.
void periodic_snapshots(AppHandle app)
{
    app.runtime.post_at(app.runtime.now() + WINDOW_SNAPSHOT_PERIOD, [app] {
        snapshot_on_ui_thread(app, PERIODIC_WINDOW_SNAPSHOT_REASON);
        periodic_snapshots(app);
    });
}

}

window_diagnostics::Snapshot gather_window_facts(shell::Shell& shell, window_stack::Desktop& desktop)
{
    window_diagnostics::Snapshot snapshot;
    for (auto const& monitor : shell.monitors()) {
        snapshot.monitors.push_back({
            .name = monitor.name,
            .position = { monitor.geometry.x, monitor.geometry.y },
            .size = { monitor.geometry.width, monitor.geometry.height },
            .scale = static_cast<double>(monitor.scale_factor),
        });
    }
    for (auto const& label : shell.window_labels()) {
        window_diagnostics::WindowFacts window;
        window.label = label;
        // A failed query gives an empty title or false here, while position and size stay unset.
        window.title = shell.title(label).value_or("");
        window.visible = shell.is_visible(label).value_or(false);
        window.minimized = shell.is_minimized(label).value_or(false);
        window.focused = shell.is_focused(label).value_or(false);
        if (auto position = shell.outer_position(label))
            window.position = window_diagnostics::Position { position->x, position->y };
        if (auto size = shell.outer_size(label))
            window.size = window_diagnostics::Extent { size->width, size->height };
        // A scale of 0 marks a failed query.
        window.scale = static_cast<double>(shell.scale_factor(label).value_or(0));
        window.state = windows::state_text(shell, label, desktop);
        snapshot.windows.push_back(std::move(window));
    }
    return snapshot;
}

void take_window_snapshot(shell::Shell& shell, std::string_view reason)
{
    if (!window_diagnostics::snapshot_wanted())
        return;
    auto desktop = window_stack::open_desktop();
    window_diagnostics::dump(reason, gather_window_facts(shell, *desktop));
}

void window_diagnostics_task(AppHandle app, WindowSnapshots snapshots)
{
    app.runtime.post_at(app.runtime.now() + FIRST_WINDOW_SNAPSHOT_DELAY, [app, snapshots] {
        snapshot_on_ui_thread(app, FIRST_WINDOW_SNAPSHOT_REASON);
        // Started from the first callback, so the first periodic snapshot is due about 5 + 120 =
        // 125 s after the call.
        if (snapshots == WindowSnapshots::EveryTwoMinutes)
            periodic_snapshots(app);
    });
}

}

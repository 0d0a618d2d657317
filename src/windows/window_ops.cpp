/*
 * Carries out requests on a window named by its label, and answers questions about how it is
 * stacked. The plain requests go to the shell and drop its result. The others first get the native
 * window from the shell, stop early when there is none, and then turn to the desktop. They come in
 * pairs: the short form opens a desktop for one call, the long form works on the one it is given.
 */
#include "windows/window_ops.h"

#include <fmt/format.h>

#include <vector>

namespace ky::windows {

namespace {

constexpr char const* NO_WINDOW_HANDLE = "no window handle";

window_stack::Area area_of(shell::Rect rect) { return { .x = rect.x, .y = rect.y, .width = rect.width, .height = rect.height }; }

}

// Every request below may fail only because the window went meanwhile or the
// desktop refused it; both leave nothing to do.

void show_topmost_no_activate(shell::Shell& shell, std::string const& label)
{
    (void)shell.set_always_on_top(label, true);
    (void)shell.show_without_activation(label);
}

void minimize_no_activate(shell::Shell& shell, std::string const& label)
{
    (void)shell.set_always_on_top(label, false);
    (void)shell.minimize(label);
}

void set_topmost(shell::Shell& shell, std::string const& label, bool on) { (void)shell.set_always_on_top(label, on); }

void hide(shell::Shell& shell, std::string const& label) { (void)shell.hide(label); }

void start_drag(shell::Shell& shell, std::string const& label) { (void)shell.start_move_drag(label); }

// What open_desktop returns lives until the end of this full expression, so the desktop stays
// usable until the inner call is done.
Result<void> reassert_topmost(shell::Shell& shell, std::string const& label) { return reassert_topmost(shell, label, *window_stack::open_desktop()); }

Result<void> reassert_topmost(shell::Shell& shell, std::string const& label, window_stack::Desktop& desktop)
{
    auto native = shell.native_window(label);
    if (!native)
        return Error(NO_WINDOW_HANDLE);
    return desktop.put_on_top(*native);
}

std::string state_text(shell::Shell& shell, std::string const& label) { return state_text(shell, label, *window_stack::open_desktop()); }

std::string state_text(shell::Shell& shell, std::string const& label, window_stack::Desktop& desktop)
{
    auto native = shell.native_window(label);
    if (!native)
        return NO_WINDOW_HANDLE;
    // The shell can still name a window that the desktop has no facts for; both cases give the
    // same text, so a reader of the diagnostics cannot tell them apart.
    auto facts = desktop.facts(*native);
    if (!facts)
        return NO_WINDOW_HANDLE;
    return fmt::format("shown {}, click-through {}, topmost {}, layered {}, never activates {}", facts->visible, facts->input != window_stack::InputShape::Whole,
        facts->on_top, facts->layered, facts->never_activates);
}

std::optional<std::string> covering_window_title(shell::Shell& shell, std::string const& label)
{
    return covering_window_title(shell, label, *window_stack::open_desktop());
}

// None has two meanings here: no native window, or no title found by the search.
std::optional<std::string> covering_window_title(shell::Shell& shell, std::string const& label, window_stack::Desktop& desktop)
{
    auto native = shell.native_window(label);
    if (!native)
        return std::nullopt;
    return window_stack::covering_window_title(desktop, *native);
}

bool covered_by_other_topmost(shell::Shell& shell, std::string const& label)
{
    return covered_by_other_topmost(shell, label, *window_stack::open_desktop());
}

// More than a question: true comes with a change of the stacking, so a second call need not answer
// the same.
bool covered_by_other_topmost(shell::Shell& shell, std::string const& label, window_stack::Desktop& desktop)
{
    auto native = shell.native_window(label);
    if (!native)
        return false;
    // Read anew on each call, so a changed screen layout counts at once. These are whole monitors,
    // not work areas, as the search is for full-screen windows.
    std::vector<window_stack::Area> monitors;
    for (auto const& monitor : shell.monitors())
        monitors.push_back(area_of(monitor.geometry));
    return window_stack::covered_by_other_topmost(desktop, *native, monitors);
}

}

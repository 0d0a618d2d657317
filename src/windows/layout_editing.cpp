/*
 * Runs layout editing from start to finish and snaps the pieces moved meanwhile. Starting sets the
 * flag on the desk, saves the window places, reapplies the pointer rules, tells pages and plugins,
 * and opens the bar; finishing clears the flag first and undoes the rest, putting the places back
 * when they are not kept. In between, layout_window_moved starts a drag wait for a moved piece,
 * which ends in snap_layout_piece. Moves made here go through move_own, which notes them on the
 * desk so that their echo is not taken for a drag.
 */
#include "windows/layout_editing.h"

#include "config/settings_keys.h"
#include "layout/snapping.h"
#include "logging/log.h"
#include "windows/damage_numbers_window.h"
#include "windows/fp_pin_window.h"
#include "windows/layout_drag_wait.h"
#include "windows/layout_edit_flag.h"
#include "windows/overlay_lock.h"
#include "windows/plugin_seam.h"
#include "windows/widget_locks.h"
#include "windows/window_hand_overs.h"
#include "windows/window_labels.h"
#include "windows/window_ops.h"

#include <algorithm>
#include <utility>

namespace ky::windows {

namespace {

std::optional<shell::Rect> outer_rect(shell::Shell& shell, std::string const& label)
{
    auto position = shell.outer_position(label);
    auto size = shell.outer_size(label);
    if (!position || !size)
        return std::nullopt;
    return shell::Rect { position->x, position->y, size->width, size->height };
}

// The outer rectangles of every open window but those left out, in the shell's
// order; windows whose place or size cannot be read are not among them.
std::vector<shell::Rect> other_rects(shell::Shell& shell, std::initializer_list<std::string_view> left_out)
{
    std::vector<shell::Rect> rects;
    for (auto const& label : shell.window_labels()) {
        if (std::ranges::find(left_out, std::string_view(label)) != left_out.end())
            continue;
        if (auto rect = outer_rect(shell, label))
            rects.push_back(*rect);
    }
    return rects;
}

std::vector<shell::Rect> work_areas(shell::Shell& shell)
{
    std::vector<shell::Rect> areas;
    for (auto const& monitor : shell.monitors())
        areas.push_back(monitor.work_area);
    return areas;
}

// Each piece takes its pointer rule again: the meter, the widgets, the pin
// and the numbers, in that order. The rules read layout_edit_on().
void reapply_pointer_rules(Context const& context)
{
    refresh_click_through(context);
    apply_lock_all(context);
    apply_fp_pin_click_through(context);
    apply_damage_numbers_click_through(context);
}

// The bar's screen: the meter's monitor, else the primary one.
std::optional<shell::Monitor> bar_monitor(shell::Shell& shell)
{
    if (shell.window_exists(METER_LABEL)) {
        // The query can fail, and it can succeed without a monitor; both cases fall through to the
        // primary one.
        if (auto monitor = shell.current_monitor(METER_LABEL); monitor && *monitor)
            return **monitor;
    }
    for (auto const& monitor : shell.monitors()) {
        if (monitor.primary)
            return monitor;
    }
    return std::nullopt;
}

shell::WindowSpec bar_spec()
{
    // Created hidden, so that open_layout_bar can size and place it before it is seen.
    return shell::WindowSpec {
        .label = LAYOUT_BAR,
        .url = shell::asset_url("layout-bar.html"),
        .title = LAYOUT_BAR_TITLE,
        .size = LAYOUT_BAR_SIZE,
        .decorations = shell::Decorations::Frameless,
        .transparent = true,
        .stacking = shell::Stacking::OnTop,
        .taskbar = shell::Taskbar::Skipped,
        // Shown without taking the focus, but it may take it: Esc and Enter
        // reach it once the user clicks it.
        .focus_on_show = shell::FocusOnShow::Leave,
        .visibility = shell::Visibility::Hidden,
        .resizing = shell::Resizing::Fixed,
    };
}

}

bool may_edit_layout(std::string_view label) { return label == "main" || label == "settings" || label == LAYOUT_BAR || label == "plugins-dock"; }

Result<void> check_bar_caller(std::string_view label)
{
    if (!may_edit_layout(label))
        return Error("not from this window");
    return {};
}

layout::Options read_layout_options(Context const& context)
{
    auto state = context.state();
    // Without settings the default options apply.
    if (!state || !state->settings)
        return {};
    auto snap = state->settings->get(settings_keys::LAYOUT_SNAP);
    auto grid = state->settings->get(settings_keys::LAYOUT_GRID);
    return { .snap = layout::read_snap(snap), .grid = layout::read_grid(grid) };
}

Result<void> start_layout_editing(Context const& context)
{
    auto& shell = context.shell;
    // The answer is the earlier value. When editing was already on, the places saved at the first
    // start must stay, since putting back returns to them; only the bar is raised again.
    if (set_layout_edit(context, true)) {
        if (shell.window_exists(LAYOUT_BAR))
            show_topmost_no_activate(shell, LAYOUT_BAR);
        return {};
    }
    // Comes before the places are read, so that windows opened here are saved too.
    open_layout_stand_ins(context, widget_plugins());
    std::vector<SavedPlace> places;
    for (auto const& label : shell.window_labels()) {
        if (auto place = shell.outer_position(label))
            places.push_back({ label, *place });
    }
    KY_INFO("Layout: editing {} pieces", places.size());
    if (auto state = context.state())
        state->desk.keep_layout_places(places);
    // Settings, where the editing is usually started, holds the focus above everything and
    // would hide the pieces to drag: it drops below them until the editing ends.
    if (shell.window_exists(SETTINGS_LABEL))
        set_topmost(shell, SETTINGS_LABEL, false);
    // The rules read the flag, so this works only after it was set above.
    reapply_pointer_rules(context);
    emit_layout_editing(context, true);
    if (auto bar = open_layout_bar(context); !bar) {
        KY_WARN("Layout: no bar: {}", bar.error().message());
        // Without the bar the editing is ended again through the normal way out, so flag, pointer
        // rules and listeners all return. Nothing is moved, as keep is true.
        finish_layout_editing(context, true);
        return bar.error();
    }
    return {};
}

void finish_layout_editing(Context const& context, bool keep)
{
    // Clearing the flag first makes a second call return here without effect. It also keeps the
    // moves below from starting drag waits, because layout_window_moved does nothing while the
    // flag is off.
    if (!set_layout_edit(context, false))
        return;
    auto state = context.state();
    auto const places = state ? state->desk.take_layout_places() : std::vector<SavedPlace> {};
    auto& shell = context.shell;
    if (!keep) {
        for (auto const& saved : places) {
            if (!shell.window_exists(saved.label))
                continue;
            auto current = shell.outer_position(saved.label);
            // A place that cannot be read is passed as nullopt, which equals no point, so the move
            // is requested anyway.
            move_own(context, saved.label, current ? std::optional(*current) : std::nullopt, saved.place);
        }
    }
    KY_INFO("Layout: editing done ({})", keep ? "kept" : "put back");
    end_layout_edit(context);
    reapply_pointer_rules(context);
    emit_layout_editing(context, false);
    if (shell.window_exists(LAYOUT_BAR))
        (void)shell.destroy(LAYOUT_BAR);
    // Settings comes back where the player left it, with the focus; losing the focus later drops
    // it behind as any tool window.
    if (shell.window_exists(SETTINGS_LABEL) && shell.is_visible(SETTINGS_LABEL).value_or(false)) {
        // Done only for a visible window; a settings window hidden meanwhile is neither raised nor
        // focused.
        set_topmost(shell, SETTINGS_LABEL, true);
        (void)shell.focus(SETTINGS_LABEL);
    }
}

void emit_layout_editing(Context const& context, bool editing)
{
    // The pages get the bare boolean, while plugins and widgets get an object such as {"editing":
    // true}.
    context.shell.emit("layout-editing", editing);
    nlohmann::json const data { { "editing", editing } };
    plugin_seam().broadcast("layout", data);
    plugin_seam().send_to_widgets("layout", data);
}

Result<void> open_layout_bar(Context const& context)
{
    auto& shell = context.shell;
    if (shell.window_exists(LAYOUT_BAR)) {
        show_topmost_no_activate(shell, LAYOUT_BAR);
        return {};
    }
    // A failed build returns its error from here, and start_layout_editing then ends the editing.
    KY_TRY_VOID(shell.create_window(bar_spec()));
    (void)shell.set_size(LAYOUT_BAR, LAYOUT_BAR_SIZE);
    auto monitor = bar_monitor(shell);
    auto size = shell.outer_size(LAYOUT_BAR);
    // When the monitor or the size is unknown, the bar is still shown, at the place it was given
    // on creation.
    if (monitor && size) {
        auto obstacles = other_rects(shell, { LAYOUT_BAR });
        auto place = layout::bar_place(monitor->work_area, monitor->scale_factor, *size, obstacles);
        (void)shell.set_physical_position(LAYOUT_BAR, place);
    }
    show_topmost_no_activate(shell, LAYOUT_BAR);
    return {};
}

WatchStart layout_window_moved(Context const& context, std::string const& label)
{
    if (!layout_edit_on(context) || !takes_part_in_layout(label))
        return WatchStart::NotStarted;
    auto const& env = watch_env(context);
    auto state = context.state();
    // A recent move of our own counts as an echo only while the button is up; with the button
    // held, the user is dragging and the wait must start. The probe is opened only when such a
    // recent move is on record.
    if (state && state->desk.moved_by_us_within(label, env.clock->now(), OWN_MOVE_ECHO) && !env.open_probe()->primary_button_held())
        return WatchStart::NotStarted;
    // The wait outlives this call, so both functions hold their own copy of the context.
    LayoutDragEnd end {
        .editing = [context] { return layout_edit_on(context); },
        .snap = [context](std::string const& moved) { snap_layout_piece(context, moved); },
    };
    return spawn_drag_watcher(context.shell, label, std::move(end), drag_watch_labels(), env);
}

void snap_layout_piece(Context const& context, std::string const& label)
{
    auto options = read_layout_options(context);
    // With snapping off and a grid of 0 there is nothing to align to, so the windows and monitors
    // are not queried.
    if (!options.snap && options.grid == 0)
        return;
    auto& shell = context.shell;
    auto piece = outer_rect(shell, label);
    if (!piece)
        return;
    auto scale = shell.scale_factor(label);
    layout::SnapScene scene {
        .options = options,
        .piece = *piece,
        .scale = scale ? std::optional<double>(*scale) : std::nullopt,
        .others = other_rects(shell, { label, LAYOUT_BAR }),
        .work_areas = work_areas(shell),
    };
    auto place = layout::snapped_place(scene);
    // A piece already in place is not moved, so snapping it again causes no further move.
    if (place == shell::Point { piece->x, piece->y })
        return;
    KY_DEBUG("Layout: {} snapped {},{} -> {},{}", label, piece->x, piece->y, place.x, place.y);
    move_own(context, label, shell::Point { piece->x, piece->y }, place);
}

void move_own(Context const& context, std::string const& label, std::optional<shell::Point> current, shell::Point place)
{
    if (current == place)
        return;
    // Noted before the request, because the report of the move may arrive right after it. Noted
    // later, layout_window_moved could miss the entry and start a wait for a move the user did not
    // make.
    if (auto state = context.state())
        state->desk.note_own_move(label, watch_env(context).clock->now());
    (void)context.shell.set_physical_position(label, place);
}

void lock_all(Context const& context, bool locked)
{
    set_overlay_lock_and_notify(context, locked);
    for (auto const& id : plugin_seam().ids_with_permission("widgets"))
        set_widgets_locked(context, id, locked);
    // Runs once after the overlay and every widget plugin have their new lock state, so the rules
    // do not see a half-changed set.
    reapply_pointer_rules(context);
}

bool all_locked(Context const& context)
{
    auto state = context.state();
    if (!state || !state->overlay_lock || !state->overlay_lock->locked())
        return false;
    auto ids = plugin_seam().ids_with_permission("widgets");
    // all_of is true for an empty list, so without widget plugins the overlay lock alone decides.
    return std::ranges::all_of(ids, [&](std::string const& id) { return widgets_locked(context, id); });
}

void layout_hotkey(Context const& context)
{
    if (layout_edit_on(context)) {
        // The hotkey has no way to put the pieces back: ending the editing with it keeps their
        // places.
        finish_layout_editing(context, true);
        return;
    }
    // A keypress has no caller to take the error, so it goes to the log.
    if (auto started = start_layout_editing(context); !started)
        KY_INFO("Layout: not from the keybind: {}", started.error().message());
}

std::vector<SavedPlace> saved_layout_places(Context const& context)
{
    auto state = context.state();
    return state ? state->desk.layout_places() : std::vector<SavedPlace> {};
}

}

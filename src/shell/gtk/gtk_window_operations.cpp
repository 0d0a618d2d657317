/*
 * Turns requests that name a window by its label into GTK, GDK and WebKit calls on that window's
 * record, and reads window and monitor state back. Logical sizes and positions go to GTK unscaled,
 * while the position, size and monitor queries multiply GDK's units by the integer scale factor
 * and clickable areas are divided by it. hide() and the showing calls share the place kept in the
 * record: hide() stores it, the showing calls take it out before the window maps, and
 * outer_position() answers from it in between. The queries on one window fill a local variable
 * from inside the lambda and return it afterwards, so they rely on the lambda having finished by
 * then. Several changes are only requests to the window manager, so a query made right after one
 * may still see the old state.
 */
#include "shell/gtk/gtk_shell.h"

#include "shell/gtk/window_record.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <gdk/gdkx.h>

// Operations on existing windows and their queries. Each runs on the UI thread
// (with_window posts there and waits when called elsewhere).

namespace ky::shell::gtk {

namespace {

// The window with its frame in physical pixels; before the window is realised
// there is no frame yet and the window's own position and size stand in.
GdkRectangle physical_frame(GtkWidget* window)
{
    int scale = gtk_widget_get_scale_factor(window);
    GdkRectangle frame {};
    // A GdkWindow exists only once the widget is realised; its frame extents include the window
    // manager's border and title bar, which the fallback below cannot know.
    if (GdkWindow* gdk_window = gtk_widget_get_window(window)) {
        gdk_window_get_frame_extents(gdk_window, &frame);
    } else {
        gtk_window_get_position(GTK_WINDOW(window), &frame.x, &frame.y);
        gtk_window_get_size(GTK_WINDOW(window), &frame.width, &frame.height);
    }
    // Both branches give GDK units, so one multiplication serves them: at scale 2 a frame at
    // 100,50 of 800x600 becomes 200,100 of 1600x1200.
    return { frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale };
}

GdkWindowEdge to_gdk_edge(Edge edge)
{
    switch (edge) {
    case Edge::North:
        return GDK_WINDOW_EDGE_NORTH;
    case Edge::South:
        return GDK_WINDOW_EDGE_SOUTH;
    case Edge::East:
        return GDK_WINDOW_EDGE_EAST;
    case Edge::West:
        return GDK_WINDOW_EDGE_WEST;
    case Edge::NorthEast:
        return GDK_WINDOW_EDGE_NORTH_EAST;
    case Edge::NorthWest:
        return GDK_WINDOW_EDGE_NORTH_WEST;
    case Edge::SouthEast:
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    case Edge::SouthWest:
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    }
    // Reached only by a value outside the enumerators above. With no default label in the switch,
    // a compiler can still warn when an enumerator is added and not handled.
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Reads the pointer in root-window coordinates, the ones GTK's drag calls expect. On false, x and
// y are left as the caller set them.
bool pointer_position(GtkWidget* window, int& x, int& y)
{
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    // A display may have no seat, and a seat may have no pointer; both cases end as a null device
    // here.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return true;
}

// A place counts as on the desktop when it lies on a monitor, up to 64 pixels
// left of or above it (GDK pixels).
bool on_a_monitor(GtkWidget* window, GdkPoint place)
{
    constexpr int TOLERANCE = 64;
    GdkDisplay* display = gtk_widget_get_display(window);
    int const count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        // The tolerance applies to the left and top edges only, and the right and bottom edges are
        // exclusive. On a 1920x1080 monitor at 0,0 an x from -64 to 1919 passes and 1920 does not,
        // unless another monitor holds it.
        if (place.x >= area.x - TOLERANCE && place.x < area.x + area.width && place.y >= area.y - TOLERANCE && place.y < area.y + area.height)
            return true;
    }
    return false;
}

// Before a hidden window maps again: back to the place it was hidden at (or
// was moved to since). A place no monitor holds any more (one was unplugged
// meanwhile) is dropped, and the window manager places the window on screen.
void restore_kept_place(GtkShell::WindowRecord& record)
{
    // A visible window stays where it is, so callers must run this before gtk_widget_show;
    // afterwards it would return here and the place would go unused.
    if (gtk_widget_get_visible(record.window) || !record.kept_place)
        return;
    // Taking the place out also clears it, so it serves one showing only, even when the monitor
    // check below then rejects it.
    GdkPoint const place = *std::exchange(record.kept_place, std::nullopt);
    if (!on_a_monitor(record.window, place))
        return;
    gtk_window_move(GTK_WINDOW(record.window), place.x, place.y);
    // Marks the window as still on its way, so that a hide() before it arrives keeps this target
    // and not some position in between.
    record.placing = place;
    record.placing_asked_again = 0;
}

// Copies a GDK monitor into the shell's own type, with both rectangles in physical pixels by that
// monitor's own scale: at scale 2, a monitor at x 1920 is reported at x 3840.
Monitor describe_monitor(GdkMonitor* monitor)
{
    Monitor described;
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry;
    GdkRectangle work_area;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    // GDK may know no model and answer null, which a std::string must not be built from.
    described.name = model ? model : "";
    described.scale_factor = scale;
    described.geometry = { geometry.x * scale, geometry.y * scale, geometry.width * scale, geometry.height * scale };
    described.work_area = { work_area.x * scale, work_area.y * scale, work_area.width * scale, work_area.height * scale };
    described.primary = gdk_monitor_is_primary(monitor) != FALSE;
    return described;
}

}

bool GtkShell::window_exists(const std::string& label)
{
    // The answer holds for the moment of the call; off the UI thread, the window may be gone by
    // the time the caller acts on it.
    return m_queue.call([&] { return find(label) != nullptr; });
}

std::vector<std::string> GtkShell::window_labels()
{
    // The labels come out in the map's sorted order, not in the order the windows were created.
    return m_queue.call([&] {
        std::vector<std::string> labels;
        for (const auto& [label, record] : m_windows)
            labels.push_back(label);
        return labels;
    });
}

Result<void> GtkShell::show(const std::string& label)
{
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        restore_kept_place(record);
        // Showing alone would leave a minimised window minimised; on a window not yet mapped this
        // cancels an earlier request to start minimised.
        gtk_window_deiconify(GTK_WINDOW(record.window));
        gtk_widget_show(record.window);
        return {};
    });
}

Result<void> GtkShell::show_without_activation(const std::string& label)
{
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        GtkWindow* window = GTK_WINDOW(record.window);
        restore_kept_place(record);
        // Remembered so that the window's own setting survives, whichever it was, and later calls
        // to show() behave as before.
        gboolean focus_on_map = gtk_window_get_focus_on_map(window);
        // Mapping reads the flag at once, so it can be put back right after.
        gtk_window_set_focus_on_map(window, FALSE);
        gtk_window_deiconify(window);
        gtk_widget_show(record.window);
        gtk_window_set_focus_on_map(window, focus_on_map);
        // A window already on screen is not mapped again, so without the raise it could stay
        // covered by others.
        if (GdkWindow* gdk_window = gtk_widget_get_window(record.window))
            gdk_window_raise(gdk_window);
        return {};
    });
}

Result<void> GtkShell::hide(const std::string& label)
{
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        // Hiding a hidden window again must not overwrite the kept place, since GTK's position for
        // an unmapped window need not be where it was last seen.
        if (gtk_widget_get_visible(record.window)) {
            // A window hidden before it reached its place goes back to that place.
            if (record.placing) {
                record.kept_place = record.placing;
            } else {
                // In GDK units, the same that gtk_window_move takes when the place is restored.
                GdkPoint place {};
                gtk_window_get_position(GTK_WINDOW(record.window), &place.x, &place.y);
                record.kept_place = place;
            }
        }
        // Cleared only after the branch above has read it; a hidden window is no longer on its way
        // anywhere.
        record.placing.reset();
        gtk_widget_hide(record.window);
        return {};
    });
}

Result<void> GtkShell::minimize(const std::string& label)
{
    // Only asks the window manager, so is_minimized() may answer false for a moment. On a hidden
    // window the request waits for the next mapping, and show() cancels it by deiconifying first.
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        gtk_window_iconify(GTK_WINDOW(record.window));
        return {};
    });
}

Result<void> GtkShell::unmaximize(const std::string& label)
{
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        gtk_window_unmaximize(GTK_WINDOW(record.window));
        return {};
    });
}

Result<void> GtkShell::focus(const std::string& label)
{
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        restore_kept_place(record);
        // Comes before the time lookup because showing a toplevel realises it, which gives the
        // GdkWindow that the lookup needs.
        gtk_widget_show(record.window);
        GdkWindow* gdk_window = gtk_widget_get_window(record.window);
        // Window managers compare this time with the last user action to prevent focus stealing,
        // and may refuse a request without a real one. On X11 the server is asked for its current
        // time; other backends get GDK_CURRENT_TIME.
        guint32 time = gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(GTK_WINDOW(record.window), time);
        return {};
    });
}

Result<void> GtkShell::request_close(const std::string& label)
{
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        // GTK answers each close with an idle call of its own but remembers only the
        // newest: asked twice, the older call outlives a window the newer one closed.
        if (record.close_requested)
            return {};
        // GTK queues nothing for a window never realized (it closes nothing there either).
        record.close_requested = gtk_widget_get_realized(record.window);
        // Acts like the title bar's close button: GTK sends delete-event later from its main loop,
        // so a handler can still refuse and the window still exists when this returns.
        gtk_window_close(GTK_WINDOW(record.window));
        return {};
    });
}

Result<void> GtkShell::destroy(const std::string& label)
{
    // Unlike request_close(), this sends no delete-event, so no handler can keep the window open.
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        gtk_widget_destroy(record.window);
        return {};
    });
}

Result<void> GtkShell::reload_page(const std::string& label)
{
    // Success means that the window was found and the reload started; the page loads afterwards.
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        webkit_web_view_reload(record.webview);
        return {};
    });
}

Result<void> GtkShell::set_title(const std::string& label, std::string title)
{
    // Capturing the parameters by reference works only because with_window waits for the lambda; a
    // version that returned early would leave them dangling. GTK keeps its own copy of the title.
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        gtk_window_set_title(GTK_WINDOW(record.window), title.c_str());
        return {};
    });
}

Result<void> GtkShell::set_always_on_top(const std::string& label, bool on_top)
{
    // A hint to the window manager, which is free to ignore it.
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        gtk_window_set_keep_above(GTK_WINDOW(record.window), on_top);
        return {};
    });
}

Result<void> GtkShell::set_accepts_focus(const std::string& label, bool accepts)
{
    // Stays in force until changed, whereas show_without_activation() holds back the focus for a
    // single mapping.
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        gtk_window_set_accept_focus(GTK_WINDOW(record.window), accepts);
        return {};
    });
}

Result<void> GtkShell::set_position(const std::string& label, Point logical)
{
    // Takes logical units where outer_position() answers physical ones: at scale 2, a window
    // placed at 100,50 reports 200,100 once it is there.
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        move_window(record, logical.x, logical.y);
        return {};
    });
}

Result<void> GtkShell::set_size(const std::string& label, Size logical)
{
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        // GTK accepts no window size below 1, so a request for 0x300 becomes 1x300.
        resize_window(record.window, std::max(1, logical.width), std::max(1, logical.height));
        return {};
    });
}

Result<void> GtkShell::set_min_size(const std::string& label, Size logical)
{
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        GdkGeometry hints {};
        hints.min_width = logical.width;
        hints.min_height = logical.height;
        // The mask names the one hint that is filled in, so the zeros in the other fields are
        // ignored. Each call replaces the window's earlier geometry hints as a whole.
        gtk_window_set_geometry_hints(GTK_WINDOW(record.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        return {};
    });
}

Result<void> GtkShell::center(const std::string& label)
{
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        GdkDisplay* display = gtk_widget_get_display(record.window);
        GdkWindow* gdk_window = gtk_widget_get_window(record.window);
        // Without a GdkWindow the window is on no monitor yet, so the primary one is used. A
        // display need not have a primary monitor, hence the fall back to the first.
        GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : gdk_display_get_primary_monitor(display);
        if (!monitor)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor)
            return Error("no monitor to centre on");
        GdkRectangle work_area;
        gdk_monitor_get_workarea(monitor, &work_area);
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(record.window), &width, &height);
        // Work area and window size are both in GDK units, so nothing is scaled. A window of
        // 800x600 in a work area at 0,27 of 1920x1053 goes to 560,253; one wider than the area
        // starts left of it by half the excess.
        move_window(record, work_area.x + (work_area.width - width) / 2, work_area.y + (work_area.height - height) / 2);
        return {};
    });
}

Result<bool> GtkShell::is_visible(const std::string& label)
{
    bool value = false;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        // This is GTK's own flag: a window that is minimised or fully covered still counts as
        // visible.
        value = gtk_widget_get_visible(record.window) != FALSE;
        return {};
    }));
    return value;
}

Result<bool> GtkShell::is_minimized(const std::string& label)
{
    bool value = false;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        GdkWindow* gdk_window = gtk_widget_get_window(record.window);
        // A window not yet realised has no state to read and counts as not minimised.
        value = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        return {};
    }));
    return value;
}

Result<bool> GtkShell::is_focused(const std::string& label)
{
    bool value = false;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        value = gtk_window_is_active(GTK_WINDOW(record.window)) != FALSE;
        return {};
    }));
    return value;
}

Result<std::string> GtkShell::title(const std::string& label)
{
    std::string value;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        const char* title = gtk_window_get_title(GTK_WINDOW(record.window));
        // GTK answers null for a window that was never given a title; callers get an empty string.
        value = title ? title : "";
        return {};
    }));
    return value;
}

Result<Point> GtkShell::outer_position(const std::string& label)
{
    Point value;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        // A hidden window answers the place it comes back to when shown.
        if (!gtk_widget_get_visible(record.window) && record.kept_place) {
            int scale = gtk_widget_get_scale_factor(record.window);
            // The place is kept in GDK units and scaled here, so hidden and visible windows answer
            // in the same physical pixels.
            value = { record.kept_place->x * scale, record.kept_place->y * scale };
            return {};
        }
        auto frame = physical_frame(record.window);
        value = { frame.x, frame.y };
        return {};
    }));
    return value;
}

Result<Point> GtkShell::inner_position(const std::string& label)
{
    Point value;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        int scale = gtk_widget_get_scale_factor(record.window);
        if (GdkWindow* gdk_window = gtk_widget_get_window(record.window))
            gdk_window_get_origin(gdk_window, &value.x, &value.y);
        else
            gtk_window_get_position(GTK_WINDOW(record.window), &value.x, &value.y);
        // Both branches above leave GDK units in value. The origin is that of the window's
        // content, so it differs from outer_position() by the window manager's border and title
        // bar.
        value = { value.x * scale, value.y * scale };
        return {};
    }));
    return value;
}

Result<Size> GtkShell::inner_size(const std::string& label)
{
    Size value;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        int scale = gtk_widget_get_scale_factor(record.window);
        // GTK's window size leaves out the frame the window manager draws; outer_size() includes
        // it.
        gtk_window_get_size(GTK_WINDOW(record.window), &value.width, &value.height);
        value = { value.width * scale, value.height * scale };
        return {};
    }));
    return value;
}

Result<Size> GtkShell::outer_size(const std::string& label)
{
    Size value;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        auto frame = physical_frame(record.window);
        value = { frame.width, frame.height };
        return {};
    }));
    return value;
}

Result<int> GtkShell::scale_factor(const std::string& label)
{
    int value = 1;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        value = gtk_widget_get_scale_factor(record.window);
        return {};
    }));
    return value;
}

std::vector<Monitor> GtkShell::monitors()
{
    return m_queue.call([] {
        std::vector<Monitor> list;
        GdkDisplay* display = gdk_display_get_default();
        // Without an open display there are no monitors to list, and the result is an empty list,
        // not an error.
        if (!display)
            return list;
        int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
                list.push_back(describe_monitor(monitor));
        }
        return list;
    });
}

Result<std::optional<Monitor>> GtkShell::current_monitor(const std::string& label)
{
    std::optional<Monitor> value;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        GdkWindow* gdk_window = gtk_widget_get_window(record.window);
        // A window not yet realised is on no monitor: the call succeeds with an empty optional, so
        // callers must check for that as well as for an error.
        if (!gdk_window)
            return {};
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(record.window), gdk_window))
            value = describe_monitor(monitor);
        return {};
    }));
    return value;
}

Result<std::uint64_t> GtkShell::native_window(const std::string& label)
{
    std::uint64_t value = 0;
    KY_TRY_VOID(with_window(label, [&](WindowRecord& record) -> Result<void> {
        // Creates the GdkWindow without showing it, so a window that has never been shown can have
        // an id too.
        gtk_widget_realize(record.window);
        GdkWindow* gdk_window = gtk_widget_get_window(record.window);
        // On another backend, such as Wayland, there is no X11 id to give, and the call fails
        // instead of answering 0.
        if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window))
            return Error("the window has no X11 window");
        value = gdk_x11_window_get_xid(gdk_window);
        return {};
    }));
    return value;
}

Result<void> GtkShell::set_clickable_areas(const std::string& label, std::optional<std::vector<Rect>> areas)
{
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        // No list and an empty list are opposites: a null region lets the whole window take input
        // again, while an empty region lets every click through.
        if (!areas) {
            gtk_widget_input_shape_combine_region(record.window, nullptr);
            return {};
        }
        int scale = gtk_widget_get_scale_factor(record.window);
        cairo_region_t* region = cairo_region_create();
        for (const auto& area : *areas) {
            // Physical pixels in, GDK's logical ones out; a partly covered pixel counts as inside.
            int x0 = static_cast<int>(std::floor(static_cast<double>(area.x) / scale));
            int y0 = static_cast<int>(std::floor(static_cast<double>(area.y) / scale));
            // The right edge is rounded from the sum, not from the width alone. At scale 2, an
            // area at x 3 of width 4 covers 1.5 to 3.5 and becomes 1 to 4, a width of 3.
            int x1 = static_cast<int>(std::ceil(static_cast<double>(area.x + area.width) / scale));
            int y1 = static_cast<int>(std::ceil(static_cast<double>(area.y + area.height) / scale));
            // Drops areas with nothing in them: at scale 2, x 4 with width 0 gives 2 to 2.
            // Negative extents end here too.
            if (x1 <= x0 || y1 <= y0)
                continue;
            cairo_rectangle_int_t rectangle { x0, y0, x1 - x0, y1 - y0 };
            cairo_region_union_rectangle(region, &rectangle);
        }
        gtk_widget_input_shape_combine_region(record.window, region);
        // GTK keeps its own copy of the region, so this one is still ours to free.
        cairo_region_destroy(region);
        return {};
    });
}

Result<void> GtkShell::start_move_drag(const std::string& label)
{
    return with_window(label, [](WindowRecord& record) -> Result<void> {
        int x = 0;
        int y = 0;
        if (!pointer_position(record.window, x, y))
            return Error("no pointer to drag with");
        // The 1 is the left mouse button, which the user should be holding. The window manager
        // carries on the drag, and this returns without waiting for its end.
        gtk_window_begin_move_drag(GTK_WINDOW(record.window), 1, x, y, GDK_CURRENT_TIME);
        return {};
    });
}

Result<void> GtkShell::start_resize_drag(const std::string& label, Edge edge)
{
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        int x = 0;
        int y = 0;
        if (!pointer_position(record.window, x, y))
            return Error("no pointer to drag with");
        // Works like the move drag, with the edge deciding which sides follow the pointer.
        gtk_window_begin_resize_drag(GTK_WINDOW(record.window), to_gdk_edge(edge), 1, x, y, GDK_CURRENT_TIME);
        return {};
    });
}

}

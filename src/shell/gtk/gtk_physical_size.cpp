#include "shell/gtk/gtk_shell.h"

#include "shell/gtk/window_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Sizes and places asked for in physical pixels, turned into GDK's by the
// window's scale factor. X11 keeps coordinates and sizes in 16 bits, and a
// size of 0 is an X protocol error that ends the program, so every value is
// brought into the range the desktop accepts first.

namespace ky::shell::gtk {

namespace {

constexpr std::int64_t LARGEST_SIDE = 32767;
constexpr std::int64_t SMALLEST_COORDINATE = -32768;

int gdk_length(int physical, int scale)
{
    auto const length = std::llround(static_cast<double>(physical) / std::max(scale, 1));
    return static_cast<int>(std::clamp<std::int64_t>(length, 1, LARGEST_SIDE));
}

int gdk_coordinate(int physical, int scale)
{
    auto const coordinate = static_cast<std::int64_t>(std::floor(static_cast<double>(physical) / std::max(scale, 1)));
    return static_cast<int>(std::clamp<std::int64_t>(coordinate, SMALLEST_COORDINATE, LARGEST_SIDE));
}

}

Result<void> GtkShell::set_physical_size(const std::string& label, Size physical)
{
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        int const scale = gtk_widget_get_scale_factor(record.window);
        resize_window(record.window, gdk_length(physical.width, scale), gdk_length(physical.height, scale));
        return {};
    });
}

Result<void> GtkShell::set_physical_rect(const std::string& label, Point position, Size size)
{
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        int const scale = gtk_widget_get_scale_factor(record.window);
        // Both reach the window manager in one configure request.
        move_window(record, gdk_coordinate(position.x, scale), gdk_coordinate(position.y, scale));
        resize_window(record.window, gdk_length(size.width, scale), gdk_length(size.height, scale));
        return {};
    });
}

Result<void> GtkShell::set_physical_position(const std::string& label, Point position)
{
    return with_window(label, [&](WindowRecord& record) -> Result<void> {
        int const scale = gtk_widget_get_scale_factor(record.window);
        move_window(record, gdk_coordinate(position.x, scale), gdk_coordinate(position.y, scale));
        return {};
    });
}

}

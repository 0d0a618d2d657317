#include "shell/gtk/gtk_shell.h"

#include <cassert>
#include <limits>

#include <gtk/gtk.h>

// The clipboard: a picture becomes a GdkPixbuf that GTK offers in every image
// type it can write (PNG among them) for as long as the program holds the
// clipboard.

namespace ky::shell::gtk {

Result<void> GtkShell::set_clipboard_image(ClipboardImage image)
{
    constexpr std::uint32_t LARGEST_SIDE = std::numeric_limits<int>::max() / 4;
    if (image.width == 0 || image.height == 0 || image.width > LARGEST_SIDE || image.height > LARGEST_SIDE
        || image.rgba.size() != std::size_t { image.width } * image.height * 4)
        return Error("the picture's size does not match its pixels");
    if (!m_display_open)
        return Error("the window shell has no display to reach the clipboard");
    return m_queue.call([this, &image]() -> Result<void> { return put_image_on_clipboard(image); });
}

Result<void> GtkShell::put_image_on_clipboard(const ClipboardImage& image)
{
    assert(is_ui_thread());
    if (m_finished)
        return Error("the window shell has ended");
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
        static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    GdkDisplay* display = gdk_display_get_default();
    GtkClipboard* clipboard = display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    if (!clipboard) {
        g_object_unref(pixbuf);
        return Error("the desktop has no clipboard");
    }
    gtk_clipboard_set_image(clipboard, pixbuf); // the clipboard keeps its own reference
    g_object_unref(pixbuf);
    // GTK takes the selection for one of its own windows; when the X server
    // did not give it, no window of ours owns it now.
    if (gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD) == nullptr)
        return Error("the clipboard could not be taken");
    return {};
}

}

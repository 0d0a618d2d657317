#pragma once

#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ky::shell::gtk {

// A window and its webview, kept by the shell under the window's label. UI thread only.
struct GtkShell::WindowRecord {
    GtkShell* shell { nullptr };
    std::string label;
    GtkWidget* window { nullptr };
    WebKitWebView* webview { nullptr };
    WebKitUserContentManager* content { nullptr };
    WindowSpec spec;
    // The last place and size told to the window-event hook (physical pixels).
    std::optional<Point> last_position;
    std::optional<Size> last_size;
    // Where the window goes when it is shown again (GDK pixels): where it was
    // hidden, or the last place asked for since. A window mapped again is a new
    // window to the window manager, which would otherwise place it anew.
    std::optional<GdkPoint> kept_place;
    // Set from showing until the window stands at its kept place: the window
    // manager's own placing meanwhile is not the player's move.
    std::optional<GdkPoint> placing;
    int placing_asked_again { 0 };
    // A close was asked for: the window is on its way out unless its page keeps it.
    bool close_requested { false };
};

// Moves the window (GDK pixels); a hidden window keeps the place for its showing.
inline void move_window(GtkShell::WindowRecord& record, int x, int y)
{
    if (!gtk_widget_get_visible(record.window))
        record.kept_place = GdkPoint { x, y };
    gtk_window_move(GTK_WINDOW(record.window), x, y);
}

// Sizes the window (GDK pixels). GTK gives a window the user cannot resize its
// smallest size request whatever it is asked, so such a window's request
// becomes the size asked for. UI thread only.
inline void resize_window(GtkWidget* window, int width, int height)
{
    if (!gtk_window_get_resizable(GTK_WINDOW(window)))
        gtk_widget_set_size_request(window, width, height);
    gtk_window_resize(GTK_WINDOW(window), width, height);
}

// The command channel's script-message handler; `data` is the window's record.
gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);

}

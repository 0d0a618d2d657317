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
};

// The command channel's script-message handler; `data` is the window's record.
gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);

}

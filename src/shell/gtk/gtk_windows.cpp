/*
 * Builds the shell's windows and answers their signals: a window is a GTK toplevel holding one
 * WebKit web view, with a heap-allocated record kept in m_windows under the window's label.
 * Creation goes through m_queue, checks the spec, fills the record and connects the signal
 * handlers with the raw record pointer as their data. From then on the handlers refuse unwanted
 * navigations and turn GTK and WebKit signals into window events and page-load notices for the
 * shell. The end comes from GTK's destroy signal, which leads to forget_window: it drops the map
 * entry, disconnects the handlers and reports Destroyed before the record is freed. The map must
 * therefore keep owning the record for as long as the handlers are connected.
 */
#include "shell/gtk/gtk_shell.h"

#include "logging/log.h"
#include "shell/gtk/bridge_scripts.h"
#include "shell/gtk/window_record.h"

#include <cassert>
#include <cmath>

#include <fmt/format.h>
#include <gdk/gdkx.h>

namespace ky::shell::gtk {

namespace {

// A frameless resizable window resizes by this band along its border (logical pixels).
constexpr int RESIZE_BORDER = 6;

Error no_window(const std::string& label) { return Error(fmt::format("window not found: {}", label)); }

std::string_view scheme_of(std::string_view address) { return address.substr(0, address.find(':') + 1); }

// Decides for navigation actions, whichever frame they are in. The two about: addresses must match
// in full, so embedded blank and srcdoc frames can load while other about: pages are refused. A
// null address is refused.
bool allowed_address(const char* uri)
{
    if (!uri)
        return false;
    std::string_view address(uri);
    return address.starts_with("ky://") || address.starts_with("kyplugin://") || address == "about:blank" || address == "about:srcdoc";
}

// Returning TRUE tells WebKit the decision has been made here, so each refusal calls ignore first.
// FALSE leaves the decision to WebKit's default handling, which lets the load go on.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // This first gate accepts both of our schemes, whatever the window was made with. A move
        // from one to the other is stopped later, when the response arrives.
        if (allowed_address(uri))
            return FALSE;
        KY_WARN("Refused a navigation of {} to {}", record->label, uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        KY_WARN("Refused a new window from {}", record->label);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // The top frame stays on the scheme the window was made with: a plugin
        // page must not turn its window into one of our pages (which hold the
        // command channel), nor ours into a plugin page.
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) && (!uri || scheme_of(uri) != scheme_of(record->spec.url))) {
            KY_WARN("Refused a navigation of {} to {}", record->label, uri ? uri : "");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // A type the view cannot display is refused here, for subframes as well, rather than left
        // to become a download.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            KY_WARN("Refused a download in {}", record->label);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Only the editing entries stay in a page's context menu: no navigation, no
// downloads, no new windows.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer)
{
    // Removing an entry changes the menu's own list, so the loop walks a shallow copy whose links
    // stay intact. Freeing the copy later releases its links and leaves the menu items alone.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            break;
        // Anything not listed above goes, including entries that WebKit may add under other action
        // codes.
        default:
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    // Separators alone make no menu.
    bool useful = false;
    for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next)
        useful = useful || !webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(entry->data));
    // TRUE suppresses the menu, so a click where no editing entry applies shows nothing instead of
    // an empty popup.
    return useful ? FALSE : TRUE;
}

// A crashed page is loaded again, as a user would do by hand.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    KY_WARN("The page of {} ended ({}); loading it again", record->label, reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
    // Loads the address the window was created with, not the one the page had reached, so a page
    // that had navigated within its scheme starts over.
    webkit_web_view_load_uri(view, record->spec.url.c_str());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    // WebKit also reports FINISHED after a load that failed, so the notice sent below means that
    // loading has ended, not that it succeeded.
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    record->shell->handle_page_load(record->label, uri ? uri : "");
}

// How often a window placed elsewhere at map time is asked back to its place
// before the window manager's choice stands.
constexpr int PLACING_REQUESTS = 3;

// Whether the place the window reports now is one the player or the program
// chose: while it is being shown at its kept place, the places the window
// manager puts it on meanwhile are not, and it is asked back to its place.
bool placed_by_us(GtkShell::WindowRecord& record, int x, int y)
{
    // With no place pending, whatever the window reports counts as chosen.
    if (!record.placing)
        return true;
    // Both places are in GTK's logical units, which is why the caller passes its coordinates
    // before multiplying them by the scale.
    GdkPoint const wanted = *record.placing;
    if (x == wanted.x && y == wanted.y) {
        record.placing.reset();
        return true;
    }
    // With a wanted place of 100,50 and a window manager that insists on 0,0, a count starting at
    // 0 lets three mismatches each ask for a move back. The fourth falls through and gives up the
    // pending place, and from the fifth report on places count as chosen.
    if (record.placing_asked_again < PLACING_REQUESTS) {
        ++record.placing_asked_again;
        gtk_window_move(GTK_WINDOW(record.window), wanted.x, wanted.y);
        return false;
    }
    // The window manager keeps the window where it put it: not the player's
    // place, and not fought over any longer.
    record.placing.reset();
    return false;
}

// Reports moves and resizes from the one signal GTK sends for both. A place that placed_by_us
// rejects holds back the Moved event but not the Resized one, since a new size is real wherever
// the window stands. FALSE lets GTK go on with its own handling of the signal.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    int scale = gtk_widget_get_scale_factor(widget);
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    // Events and the remembered values are in device pixels, while GTK reports logical ones: at
    // scale 2, a place of 100,50 is sent as 200,100.
    Point position { x * scale, y * scale };
    Size size { width * scale, height * scale };
    std::string label = record->label;
    bool const ours = placed_by_us(*record, x, y);
    // GTK sends this signal for size changes too, so comparing with the last reported place keeps
    // a plain resize from being announced as a move.
    if (ours && record->last_position != position) {
        record->last_position = position;
        WindowEvent event { .kind = WindowEvent::Kind::Moved, .x = position.x, .y = position.y };
        record->shell->handle_window_event(label, event);
    }
    if (auto* again = record->shell->webview(label); again && record->last_size != size) {
        record->last_size = size;
        WindowEvent event { .kind = WindowEvent::Kind::Resized, .width = size.width, .height = size.height };
        record->shell->handle_window_event(label, event);
    }
    return FALSE;
}

// A window mapped where it was asked to stand may hear no move at all.
gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    // If the pending place stayed set on a window that already stands there, the user's first drag
    // would be taken for the window manager's doing and pulled back. A mismatch is left for
    // on_configure to deal with.
    if (!record->placing)
        return FALSE;
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    if (x == record->placing->x && y == record->placing->y)
        record->placing.reset();
    return FALSE;
}

// Lets the shell's event handling veto a close through close_cancelled, which is read back after
// the event has been handled. TRUE stops GTK there and the window stays. FALSE lets GTK destroy
// it, which leads on to on_destroy and forget_window.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    // GTK's call for an asked close has run: a window kept open may be asked again.
    record->close_requested = false;
    WindowEvent event { .kind = WindowEvent::Kind::CloseRequested };
    record->shell->handle_window_event(record->label, event);
    return event.close_cancelled ? TRUE : FALSE;
}

// Serves both focus signals; the event's own in field tells gain from loss.
gboolean on_focus_change(GtkWidget*, GdkEventFocus* focus, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    WindowEvent event { .kind = WindowEvent::Kind::Focused, .focused = focus->in != 0 };
    record->shell->handle_window_event(record->label, event);
    return FALSE;
}

// Runs for a close the user asked for as well as for a destroy made by the program, so the record
// is dropped in one place.
void on_destroy(GtkWidget*, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    record->shell->forget_window(record->label);
}

// Finds which border band a point falls in, or nothing for the inside. In a widget 800 wide, x
// from 0 to 5 is west and x from 794 on is east. Corners are tested before sides because a point
// such as 2,3 is both north and west, and testing a side first would make diagonal resizing
// unreachable.
std::optional<GdkWindowEdge> edge_at(GtkWidget* widget, double x, double y)
{
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    bool west = x < RESIZE_BORDER;
    bool east = x >= width - RESIZE_BORDER;
    bool north = y < RESIZE_BORDER;
    bool south = y >= height - RESIZE_BORDER;
    if (north && west)
        return GDK_WINDOW_EDGE_NORTH_WEST;
    if (north && east)
        return GDK_WINDOW_EDGE_NORTH_EAST;
    if (south && west)
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (south && east)
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (north)
        return GDK_WINDOW_EDGE_NORTH;
    if (south)
        return GDK_WINDOW_EDGE_SOUTH;
    if (west)
        return GDK_WINDOW_EDGE_WEST;
    if (east)
        return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

// Connected to the web view, since it covers the window and receives the presses on its border.
// TRUE keeps a press that starts a resize away from the page; other presses go through to it.
gboolean on_border_press(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    // A double click also arrives as an event of its own type, which must not start a second drag.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1)
        return FALSE;
    auto edge = edge_at(widget, event->x, event->y);
    if (!edge)
        return FALSE;
    // The window manager carries on the drag, so it needs the pointer's place on the root window
    // rather than the one inside the widget used for finding the edge.
    gtk_window_begin_resize_drag(GTK_WINDOW(record->window), *edge, static_cast<int>(event->button), static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
    return TRUE;
}

}

// The pointer is borrowed from the map and is valid until forget_window removes the entry, so it
// should not be kept across calls that may destroy the window.
GtkShell::WindowRecord* GtkShell::find(const std::string& label)
{
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

WebKitWebView* GtkShell::webview(const std::string& label)
{
    assert(is_ui_thread());
    auto* record = find(label);
    return record ? record->webview : nullptr;
}

// Looks the label up inside the queued function, so the answer reflects the windows that exist
// when the action runs, not when it was asked for. The lambda borrows its arguments by reference
// and relies on call having run it before returning.
Result<void> GtkShell::with_window(const std::string& label, std::function<Result<void>(WindowRecord&)> action)
{
    return m_queue.call([&]() -> Result<void> {
        auto* record = find(label);
        if (!record)
            return no_window(label);
        return action(*record);
    });
}

void GtkShell::forget_window(const std::string& label)
{
    assert(is_ui_thread());
    auto found = m_windows.find(label);
    // An unknown label is ignored, and no Destroyed event is sent for it.
    if (found == m_windows.end())
        return;
    // The record is moved out instead of being freed by the erase, because on_destroy passes the
    // record's own label by reference and it is still needed for the event at the end. With the
    // entry gone by then, whoever handles Destroyed no longer finds the window under its label.
    auto record = std::move(found->second);
    m_windows.erase(found);
    // Matches handlers by their data pointer, so whatever create_window_on_ui connects must be
    // given the record itself as data. A handler left connected would be called with a freed
    // record.
    g_signal_handlers_disconnect_by_data(record->content, record.get());
    g_signal_handlers_disconnect_by_data(record->webview, record.get());
    g_signal_handlers_disconnect_by_data(record->window, record.get());
    // Gives back the reference taken when the content manager was created; the web view holds its
    // own.
    g_object_unref(record->content);
    WindowEvent event { .kind = WindowEvent::Kind::Destroyed };
    handle_window_event(label, event);
}

Result<void> GtkShell::create_window(WindowSpec spec)
{
    return m_queue.call([&]() -> Result<void> { return create_window_on_ui(std::move(spec)); });
}

// The checks come before anything is built, so a refused spec leaves nothing to undo.
Result<void> GtkShell::create_window_on_ui(WindowSpec spec)
{
    if (spec.label.empty())
        return Error("a window needs a label");
    if (find(spec.label))
        return Error(fmt::format("a window with the label {} already exists", spec.label));
    if (!spec.url.starts_with("ky://localhost/") && !spec.url.starts_with("kyplugin://localhost/"))
        return Error(fmt::format("a window's page must be one of ours: {}", spec.url));
    // Must come before the web view is made, which takes m_context as a construction property.
    ensure_context();

    auto record = std::make_unique<WindowRecord>();
    record->shell = this;
    record->label = spec.label;

    // One content manager per webview: it carries the window's own start-up script
    // and tells the command channel which window a message came from.
    record->content = webkit_user_content_manager_new();
    // Patterns for the scripts below: those tied to the command channel go to ky: pages alone,
    // while the initialisation and start-up scripts also reach plugin pages. WebKit expects the
    // lists to end in null.
    const char* asset_pages[] = { "ky://localhost/*", nullptr };
    const char* our_pages[] = { "ky://localhost/*", "kyplugin://localhost/*", nullptr };
    // Adds a script that runs in the top frame before the page's own scripts. A null world means
    // the page's own world; a named one is isolated from the page's variables. The content manager
    // keeps its own reference, so ours is dropped at once.
    auto add_script = [&](const std::string& source, const char* world, const char* const* allow) {
        WebKitUserScript* script = world
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(record->content, script);
        webkit_user_script_unref(script);
    };
    add_script(bridge_world_script(), BRIDGE_WORLD, asset_pages);
    // A window outside the grant's labels is not told its label; its built-in
    // calls are refused and it hears no events.
    nlohmann::json label = page_interface_granted(spec.label) ? nlohmann::json(spec.label) : nlohmann::json(nullptr);
    // The label is passed as JSON so that it forms a valid script literal: a quote in it is
    // escaped, and a withheld label becomes null. The replace handler substitutes invalid UTF-8,
    // where the default would throw.
    add_script(page_interface_script(label.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)), nullptr, asset_pages);
    if (!m_initialisation_script.empty())
        add_script(m_initialisation_script, nullptr, our_pages);
    if (!spec.startup_script.empty())
        add_script(spec.startup_script, nullptr, our_pages);
    // Registered for the bridge's world alone, so page scripts do not see the handler directly and
    // have to go through the bridge script.
    webkit_user_content_manager_register_script_message_handler_with_reply(record->content, INVOKE_HANDLER, BRIDGE_WORLD);
    g_signal_connect(record->content, fmt::format("script-message-with-reply-received::{}", INVOKE_HANDLER).c_str(), G_CALLBACK(on_script_message), record.get());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, m_options.developer_tools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, m_options.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The pages' canvases are small and redrawn in full from many small shapes (the details
    // timeline draws thousands of cast icons every refresh). Drawn on the GPU, each redraw is
    // uploaded and composited again, which on a machine without a GPU (Mesa's software GL)
    // doubled the page thread's work; the CPU draws them faster than it hands them over.
    webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);

    // Without the option, media may still start by itself as long as it is silent.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", m_options.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
    // The context, content manager and policies can be set only at construction, hence
    // g_object_new with properties. The view takes its own references, so the settings and
    // policies are released right after.
    record->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager", record->content, "settings", settings, "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_unref(settings);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    record->window = window;
    GtkWindow* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, spec.title.c_str());
    gtk_window_set_default_size(gtk_window, spec.size.width, spec.size.height);
    if (spec.min_size) {
        GdkGeometry hints {};
        hints.min_width = spec.min_size->width;
        hints.min_height = spec.min_size->height;
        gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    // A window shown at once gets a pending place, which on_map and on_configure defend against
    // the window manager. A hidden one is not being placed yet, so its place is stored in
    // kept_place instead.
    if (spec.position) {
        gtk_window_move(gtk_window, spec.position->x, spec.position->y);
        GdkPoint const place { spec.position->x, spec.position->y };
        (spec.visibility == Visibility::Shown ? record->placing : record->kept_place) = place;
    }
    gtk_window_set_decorated(gtk_window, spec.decorations == Decorations::Framed);
    gtk_window_set_resizable(gtk_window, spec.resizing == Resizing::Resizable);
    // GTK shrinks a window that is not resizable to its requested size and ignores the default
    // size, so the request is what gives it its dimensions.
    if (spec.resizing == Resizing::Fixed)
        gtk_widget_set_size_request(window, spec.size.width, spec.size.height); // see resize_window
    gtk_window_set_keep_above(gtk_window, spec.stacking == Stacking::OnTop);
    gtk_window_set_skip_taskbar_hint(gtk_window, spec.taskbar == Taskbar::Skipped);
    gtk_window_set_skip_pager_hint(gtk_window, spec.taskbar == Taskbar::Skipped);
    gtk_window_set_focus_on_map(gtk_window, spec.focus_on_show == FocusOnShow::Take);
    // Transparency takes precedence over a background colour. The visual has to be set before the
    // window is realized, and a screen without an alpha visual leaves the window on its normal
    // one.
    if (spec.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(window, visual);
            gtk_widget_set_app_paintable(window, TRUE);
        }
        GdkRGBA clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(record->webview, &clear);
    } else if (spec.background) {
        // Scales channels from 0 to 255 into GDK's range of 0 to 1: 51 becomes 0.2.
        GdkRGBA colour { spec.background->red / 255.0, spec.background->green / 255.0, spec.background->blue / 255.0, spec.background->alpha / 255.0 };
        webkit_web_view_set_background_color(record->webview, &colour);
    }

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->webview));
    // Moving the unique_ptr into the map later does not move the record itself, so this pointer
    // stays good for the handlers and for the lines after the move.
    auto* data = record.get();
    g_signal_connect(record->webview, "decide-policy", G_CALLBACK(on_decide_policy), data);
    g_signal_connect(record->webview, "create", G_CALLBACK(on_create), data);
    g_signal_connect(record->webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), data);
    // With developer tools on, the full menu stays, since the filter would also remove the entry
    // that opens the inspector.
    if (!m_options.developer_tools)
        g_signal_connect(record->webview, "context-menu", G_CALLBACK(on_context_menu), data);
    g_signal_connect(record->webview, "load-changed", G_CALLBACK(on_load_changed), data);
    // A frameless window has no window manager border to drag, so the view's own edge stands in
    // for it.
    if (spec.decorations == Decorations::Frameless && spec.resizing == Resizing::Resizable)
        g_signal_connect(record->webview, "button-press-event", G_CALLBACK(on_border_press), data);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), data);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), data);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), data);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_change), data);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_change), data);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), data);

    // Both values are copied out because spec is moved into the record below.
    std::string url = spec.url;
    bool visible = spec.visibility == Visibility::Shown;
    record->spec = std::move(spec);
    // The record is complete and registered before loading or showing starts, because the handlers
    // compare against record->spec and look the window up by its label.
    m_windows.emplace(record->label, std::move(record));

    webkit_web_view_load_uri(data->webview, url.c_str());
    gtk_widget_show(GTK_WIDGET(data->webview));
    // A hidden window is realized without being mapped, so its native window exists before it is
    // first shown.
    if (visible)
        gtk_widget_show(window);
    else
        gtk_widget_realize(window);
    return {};
}

}

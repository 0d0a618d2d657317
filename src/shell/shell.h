#pragma once

#include "base/result.h"
#include "shell/assets.h"
#include "shell/builtin_grant.h"
#include "shell/clipboard.h"
#include "shell/folder_picker.h"
#include "shell/message_box.h"
#include "shell/reply.h"
#include "shell/scheme.h"
#include "shell/state_registry.h"
#include "shell/tray_icon.h"
#include "shell/types.h"
#include "shell/window_event.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ky::shell {

// One command from a page. `label` is the calling window's label as the shell
// knows it (never taken from the message).
struct CommandCall {
    std::string label;
    std::string name;
    nlohmann::json args; // the page's argument object; null when it sent none or no valid JSON
    Reply reply;
};

enum class Handled : std::uint8_t {
    Yes,
    No,
};

// Runs on the UI thread, one call at a time in arrival order. It answers through
// call.reply now or later from any thread; No makes the shell answer
// "Command {} not found".
using CommandHandler = std::function<Handled(CommandCall& call)>;

using WindowEventHook = std::function<void(const std::string& label, WindowEvent& event)>;
using PageLoadHook = std::function<void(const std::string& label, const std::string& url)>;
using RunEventHook = std::function<void(RunEvent event)>;
using SetupHook = std::function<void()>;
// The arguments of a second start of the program (its argv, program first) and
// its working folder; runs on the UI thread of the first process.
using SecondInstanceHook = std::function<void(std::vector<std::string> args, std::string working_folder)>;

// The window shell: windows and webviews by label, the command channel, events
// to pages, the two schemes, hooks, the state registry, single instance, links
// and the tray.
//
// Configuration (the set_* and add_* calls before run) happens on the thread
// that will call run(), which becomes the UI thread. After that, every method
// may be called from any thread: window operations called elsewhere than on the
// UI thread are carried out there and the caller waits for the answer, so a
// caller must not hold a lock that the UI thread may wait for. emit() and post()
// never wait.
class Shell {
public:
    virtual ~Shell() = default;

    // ---- configuration, before run() ----
    virtual void set_assets(const AssetStore& store, ContentSecurityPolicy policy) = 0;
    // Limits the built-in page operations ("plugin:<group>|<command>"), the page
    // interface and events to the grant's keys and window labels. Without a
    // grant every window gets the operations the shell serves.
    virtual void set_builtin_grant(BuiltinGrant grant) = 0;
    // Appended to the script that runs in every window's top frame before its page.
    virtual void add_initialisation_script(std::string script) = 0;
    virtual void set_single_instance(std::string name, SecondInstanceHook hook) = 0;
    virtual void set_page_load_hook(PageLoadHook hook) = 0;
    virtual void set_run_event_hook(RunEventHook hook) = 0;
    virtual void set_plugin_scheme_handler(SchemeHandler handler) = 0;
    virtual void set_window_event_hook(WindowEventHook hook) = 0;
    // Runs once on the UI thread when run() starts, before any command or window event.
    virtual void set_setup_hook(SetupHook hook) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;

    // Runs the event loop until exit(); answers the exit code. When another
    // process already holds the single-instance name, hands it this process's
    // arguments and answers 0 at once without showing anything.
    virtual int run(std::vector<std::string> args) = 0;
    // Asks the loop to end with this code (the run-event hook sees ExitRequested
    // and then Exit). Any thread.
    virtual void exit(int code) = 0;

    // Runs `task` on the UI thread later, in posting order. Any thread.
    virtual void post(std::function<void()> task) = 0;

    virtual StateRegistry& state() = 0;

    // ---- windows ----
    virtual Result<void> create_window(WindowSpec spec) = 0;
    virtual bool window_exists(const std::string& label) = 0;
    virtual std::vector<std::string> window_labels() = 0;

    virtual Result<void> show(const std::string& label) = 0;
    // Shows and raises the window without giving it the keyboard focus.
    virtual Result<void> show_without_activation(const std::string& label) = 0;
    virtual Result<void> hide(const std::string& label) = 0;
    virtual Result<void> minimize(const std::string& label) = 0;
    // Takes the window out of the maximized state (nothing when it is not maximized).
    virtual Result<void> unmaximize(const std::string& label) = 0;
    virtual Result<void> focus(const std::string& label) = 0;
    // Asks the window to close: the window-event hook sees CloseRequested and may cancel.
    virtual Result<void> request_close(const std::string& label) = 0;
    virtual Result<void> destroy(const std::string& label) = 0;
    // Loads the window's page again from its current address, as the page's own
    // location.reload() would; the frames inside it load again with it.
    virtual Result<void> reload_page(const std::string& label) = 0;

    virtual Result<void> set_title(const std::string& label, std::string title) = 0;
    virtual Result<void> set_always_on_top(const std::string& label, bool on_top) = 0;
    // Whether the window may take the keyboard focus (X11's WM_HINTS input);
    // one that may not is never activated by the window manager.
    virtual Result<void> set_accepts_focus(const std::string& label, bool accepts) = 0;
    virtual Result<void> set_position(const std::string& label, Point logical) = 0;
    virtual Result<void> set_size(const std::string& label, Size logical) = 0;
    virtual Result<void> set_min_size(const std::string& label, Size logical) = 0;
    virtual Result<void> center(const std::string& label) = 0;

    virtual Result<bool> is_visible(const std::string& label) = 0;
    virtual Result<bool> is_minimized(const std::string& label) = 0;
    virtual Result<bool> is_focused(const std::string& label) = 0;
    virtual Result<std::string> title(const std::string& label) = 0;
    virtual Result<Point> outer_position(const std::string& label) = 0; // physical
    // The client area's top-left corner on the desktop, physical pixels.
    virtual Result<Point> inner_position(const std::string& label) = 0;
    virtual Result<Size> inner_size(const std::string& label) = 0; // physical
    virtual Result<Size> outer_size(const std::string& label) = 0; // physical
    virtual Result<int> scale_factor(const std::string& label) = 0;
    virtual std::vector<Monitor> monitors() = 0;
    virtual Result<std::optional<Monitor>> current_monitor(const std::string& label) = 0;
    // The X11 window id.
    virtual Result<std::uint64_t> native_window(const std::string& label) = 0;

    // Click-through: with areas, only those rectangles (physical pixels, relative
    // to the window) take the pointer and clicks elsewhere reach what lies below;
    // an empty list lets every click through. std::nullopt restores normal input.
    virtual Result<void> set_clickable_areas(const std::string& label, std::optional<std::vector<Rect>> areas) = 0;
    // Starts a window-manager drag that follows the pointer (button 1 held).
    virtual Result<void> start_move_drag(const std::string& label) = 0;
    virtual Result<void> start_resize_drag(const std::string& label, Edge edge) = 0;

    // ---- events to pages ----
    // Sends a named event with a JSON payload to every window, or to one label.
    // Any thread; each window gets its events in emitting order.
    virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;
    // The same for a payload whose members reach the page in the order they were
    // built, where that order is part of what the page is told.
    virtual void emit_ordered(const std::string& event, const nlohmann::ordered_json& payload) = 0;
    virtual void emit_to_ordered(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) = 0;
    // The same for a payload already written as the text a page parses: one JSON
    // value in UTF-8. A sender that holds its data as text passes it on without
    // building it again. This form parses it and sends the value (a text that does
    // not parse goes as null); a shell that sends text overrides it.
    virtual void emit_to_text(const std::string& label, const std::string& event, std::string payload_text)
    {
        auto payload = nlohmann::json::parse(payload_text, nullptr, false);
        emit_to(label, event, payload.is_discarded() ? nlohmann::json() : payload);
    }

    // ---- desktop ----
    // Opens an allowed link (link_allowed) with the desktop's default handler.
    virtual Result<void> open_link(const std::string& url) = 0;
    // Shows a folder of this machine in the desktop's file manager.
    virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
    // Creates the tray icon, or replaces the one there is, with its menu and
    // handlers (see TraySpec). A middle click on the icon reaches `on_icon` as
    // a middle-button release.
    virtual Result<void> set_tray(TraySpec spec) = 0;
    // Replaces the menu of the icon with this id, keeping its image, title and
    // handlers; "no tray icon with the id {}" when there is none.
    virtual Result<void> set_tray_menu(const std::string& id, std::vector<TrayMenuItem> menu) = 0;
    // Whether the tray icon exists (shown or not).
    virtual bool tray_present() = 0;
    // Whether the tray icon exists and a tray host shows it: only then can the
    // user reach the program through it.
    virtual bool tray_shown() = 0;

    // ---- physical sizes ----
    // Sizes the window in physical pixels, turned into the toolkit's by the
    // window's scale factor; each side reaches the desktop as 1 to 32767.
    virtual Result<void> set_physical_size(const std::string& label, Size physical) = 0;
    // Moves the window's outer top-left corner to `position` and sizes it, both
    // in physical pixels, as one request (the size as for set_physical_size).
    virtual Result<void> set_physical_rect(const std::string& label, Point position, Size size) = 0;
    // Moves the window's outer top-left corner to `position`, physical pixels.
    virtual Result<void> set_physical_position(const std::string& label, Point position) = 0;

    // ---- message boxes ----
    // Shows a message box that stays above every other window (transient for
    // `spec.owner` when that window exists, else brought to the front on its
    // own) and waits until the user closes it; see MessageAnswer. The box runs on
    // the UI thread while the caller waits, so call it from another thread: on
    // the UI thread it answers an error at once. Also answers an error, at once,
    // when the shell has no display or its loop has ended, and when the loop ends
    // while the box is open.
    virtual Result<MessageAnswer> message_box(MessageBoxSpec spec) = 0;

    // ---- page pictures ----
    // What the web engine draws of the window's page (the page alone, never a
    // window lying over it), cut to `area` in the picture's pixels (the page's
    // CSS pixels times its scale, from the page's top-left corner) and clamped
    // to the page. An error when the window is gone, when nothing of `area`
    // lies on the page, when the engine gives no picture in time, when the
    // shell has no display or its loop has ended. Waits for the UI thread: call
    // it from another thread (on the UI thread it answers an error at once).
    virtual Result<ClipboardImage> page_picture(const std::string& label, Rect area) = 0;

    // ---- clipboard and folder picker ----
    // Puts the picture on the desktop's clipboard (offered as PNG among the
    // toolkit's image types) and answers once the program holds the clipboard;
    // an error when the picture is malformed, when another program kept the
    // clipboard, when the shell has no display or its loop has ended. Any
    // thread: elsewhere than on the UI thread the caller waits for the UI thread.
    virtual Result<void> set_clipboard_image(ClipboardImage image) = 0;
    // Shows the desktop's folder picker, modal to `spec.owner` when that window
    // exists, and waits until the user closes it: the chosen folder, or none when
    // the user cancelled. Like message_box it runs on the UI thread while the
    // caller waits, so call it from another thread: on the UI thread, without a
    // display, or once the loop has ended it answers an error at once.
    virtual Result<std::optional<std::string>> pick_folder(FolderPickerSpec spec) = 0;
};

}

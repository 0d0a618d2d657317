#pragma once

#include "shell/gtk/ui_queue.h"
#include "shell/shell.h"
#include "shell/single_instance.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitMemoryPressureSettings WebKitMemoryPressureSettings;

namespace ky::shell::gtk {

// The memory budget the web context gives its web processes (see ensure_context);
// the caller frees it with webkit_memory_pressure_settings_free. Any thread.
WebKitMemoryPressureSettings* web_process_memory_pressure();

struct GtkShellOptions {
    // The program's name for the desktop (WM_CLASS, so its windows group under
    // one entry) and its readable name; empty leaves GTK's defaults.
    std::string program_name {};
    std::string display_name {};
    // Where pages keep localStorage and caches; empty keeps them in memory only.
    std::filesystem::path data_folder;
    // The web inspector, the console echo and the full context menu; only test
    // builds turn these on.
    bool developer_tools { false };
    // Hands an allowed link to the desktop; empty means GIO's default handler.
    // Tests put a recorder here.
    std::function<Result<void>(const std::string& url)> launch_link {};
    // Lets pages play media without a user gesture first.
    bool autoplay_without_gesture { false };
};

// The shell on GTK 3 and WebKitGTK: one WebKitWebContext for every window, the
// command channel as a script-message handler in a script world of its own, the
// `ky` scheme serving the embedded assets and `kyplugin` handed to the core.
// See Shell for the thread rules; everything GTK or WebKit runs on the UI thread.
class GtkShell final : public Shell {
public:
    struct WindowRecord;

    explicit GtkShell(GtkShellOptions options);
    ~GtkShell() override;

    void set_assets(const AssetStore& store, ContentSecurityPolicy policy) override;
    void set_builtin_grant(BuiltinGrant grant) override;
    void add_initialisation_script(std::string script) override;
    void set_single_instance(std::string name, SecondInstanceHook hook) override;
    void set_page_load_hook(PageLoadHook hook) override;
    void set_run_event_hook(RunEventHook hook) override;
    void set_plugin_scheme_handler(SchemeHandler handler) override;
    // Before run(), or on the UI thread: requests of the asset scheme whose decoded path starts with
    // `prefix` ("/i18n/") and that the embedded store does not hold under
    // exactly that path go to `handler` instead of falling back to the main
    // page; it answers through the responder from any thread.
    void set_asset_folder_handler(std::string prefix, SchemeHandler handler);
    void set_window_event_hook(WindowEventHook hook) override;
    void set_setup_hook(SetupHook hook) override;
    void set_command_handler(CommandHandler handler) override;
    int run(std::vector<std::string> args) override;
    void exit(int code) override;
    void post(std::function<void()> task) override;
    StateRegistry& state() override;

    Result<void> create_window(WindowSpec spec) override;
    bool window_exists(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    Result<void> show(const std::string& label) override;
    Result<void> show_without_activation(const std::string& label) override;
    Result<void> hide(const std::string& label) override;
    Result<void> minimize(const std::string& label) override;
    Result<void> unmaximize(const std::string& label) override;
    Result<void> focus(const std::string& label) override;
    Result<void> request_close(const std::string& label) override;
    Result<void> destroy(const std::string& label) override;
    Result<void> reload_page(const std::string& label) override;
    Result<void> set_title(const std::string& label, std::string title) override;
    Result<void> set_always_on_top(const std::string& label, bool on_top) override;
    Result<void> set_accepts_focus(const std::string& label, bool accepts) override;
    Result<void> set_position(const std::string& label, Point logical) override;
    Result<void> set_size(const std::string& label, Size logical) override;
    Result<void> set_min_size(const std::string& label, Size logical) override;
    Result<void> center(const std::string& label) override;
    Result<bool> is_visible(const std::string& label) override;
    Result<bool> is_minimized(const std::string& label) override;
    Result<bool> is_focused(const std::string& label) override;
    Result<std::string> title(const std::string& label) override;
    Result<Point> outer_position(const std::string& label) override;
    Result<Point> inner_position(const std::string& label) override;
    Result<Size> inner_size(const std::string& label) override;
    Result<Size> outer_size(const std::string& label) override;
    Result<int> scale_factor(const std::string& label) override;
    std::vector<Monitor> monitors() override;
    Result<std::optional<Monitor>> current_monitor(const std::string& label) override;
    Result<std::uint64_t> native_window(const std::string& label) override;
    Result<void> set_clickable_areas(const std::string& label, std::optional<std::vector<Rect>> areas) override;
    Result<void> start_move_drag(const std::string& label) override;
    Result<void> start_resize_drag(const std::string& label, Edge edge) override;
    void emit(const std::string& event, const nlohmann::json& payload) override;
    void emit_ordered(const std::string& event, const nlohmann::ordered_json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override;
    void emit_to_ordered(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override;
    // Sends the text as it is; a text that is not UTF-8 is dropped with a warning.
    void emit_to_text(const std::string& label, const std::string& event, std::string payload_text) override;
    Result<void> open_link(const std::string& url) override;
    Result<void> open_folder(const std::filesystem::path& folder) override;
    Result<void> set_tray(TraySpec spec) override;
    Result<void> set_tray_menu(const std::string& id, std::vector<TrayMenuItem> menu) override;
    bool tray_present() override;
    bool tray_shown() override;

    // ---- physical sizes ----
    Result<void> set_physical_size(const std::string& label, Size physical) override;
    Result<void> set_physical_rect(const std::string& label, Point position, Size size) override;
    Result<void> set_physical_position(const std::string& label, Point position) override;

    // The first half of run(): takes the UI thread, the single-instance name and
    // runs the setup hook. Answers the exit code when this start handed over to
    // another process (run() then ends with it). For tests that drive the loop
    // themselves; run() calls it.
    std::optional<int> begin(std::vector<std::string> args);
    // The last half of run(): tells the run-event hook Exit, closes every window
    // and gives the UI thread back. The destructor calls it when it has not run.
    void finish();
    // The webview of a window, or null. UI thread only; for the test channel.
    WebKitWebView* webview(const std::string& label);
    const GtkShellOptions& options() const { return m_options; }

    // Entry points of the GTK and WebKit callbacks (UI thread).
    void handle_command(WindowRecord& record, std::string name, std::string args_text, std::function<void(bool, std::string)> answer);
    void handle_window_event(const std::string& label, WindowEvent& event);
    void handle_page_load(const std::string& label, const std::string& url);
    void forget_window(const std::string& label);
    // A tray menu item was activated; `middle_click_target` for the item a
    // middle click on the icon activates.
    void handle_tray_item(const std::string& id, bool middle_click_target);
    void serve_asset(void* request);
    void serve_plugin(void* request);
    // Hands a request under the asset folder prefix that the store lacks to its
    // handler; false leaves it to the store.
    bool serve_from_asset_folder(void* request, std::string_view path);

private:
    // A "plugin:…" call: the grant's checks, then the few operations served here.
    void handle_builtin(WindowRecord& record, const std::string& name, const std::string& args_text, Reply reply);
    // Whether a window with this label gets the page interface, its label and events.
    bool page_interface_granted(const std::string& label) const;
    WindowRecord* find(const std::string& label);
    Result<void> with_window(const std::string& label, std::function<Result<void>(WindowRecord&)> action);
    void ensure_context();
    // Hands an event's text to the UI thread for one window, or every window
    // when `label` is none.
    void post_event(std::optional<std::string> label, std::string event, std::string text);
    void deliver_event(WindowRecord& record, const std::string& event, const std::string& payload_text);
    Result<void> create_window_on_ui(WindowSpec spec);
    void end_loop();
    // Builds the menu and puts it on the tray icon in place of the old one. UI thread.
    void install_tray_menu(const std::vector<TrayMenuItem>& menu);
    // Starts counting the middle clicks on the icon, once. UI thread.
    void watch_tray_clicks();
    // Stops it and lets the icon go. UI thread.
    void end_tray();

    GtkShellOptions m_options;
    UiQueue m_queue;
    StateRegistry m_state;

    // Set before run(), read on the UI thread afterwards.
    const AssetStore* m_assets { nullptr };
    std::string m_csp_header;
    std::optional<BuiltinGrant> m_grant;
    std::string m_initialisation_script;
    std::string m_single_instance_name;
    SecondInstanceHook m_second_instance_hook;
    PageLoadHook m_page_load_hook;
    RunEventHook m_run_event_hook;
    SchemeHandler m_plugin_scheme_handler;
    std::string m_asset_folder_prefix;
    SchemeHandler m_asset_folder_handler;
    WindowEventHook m_window_event_hook;
    SetupHook m_setup_hook;
    CommandHandler m_command_handler;

    // UI thread only.
    WebKitWebContext* m_context { nullptr };
    std::map<std::string, std::unique_ptr<WindowRecord>> m_windows;
    std::unique_ptr<SingleInstance> m_single_instance;
    void* m_loop { nullptr };
    bool m_began { false };
    bool m_finished { false };
    bool m_exiting { false };
    int m_exit_code { 0 };
    // The tray icon (an AppIndicator) and what set_tray gave it.
    void* m_tray { nullptr };
    // The session bus the indicator uses, and its filter that counts the
    // middle clicks the host passes on; the count is the filter's own, freed
    // by GLib once the filter is gone.
    void* m_tray_bus { nullptr };
    unsigned m_tray_filter { 0 };
    std::atomic<int>* m_tray_middle_clicks { nullptr };
    std::string m_tray_id;
    std::function<void(const std::string&)> m_tray_on_item;
    std::function<void(TrayIconEvent)> m_tray_on_icon;

    // ---- message boxes (gtk_message_box.cpp) ----
public:
    Result<MessageAnswer> message_box(MessageBoxSpec spec) override;
    struct PendingBox;

private:
    void open_message_box(MessageBoxSpec spec, std::shared_ptr<PendingBox> pending);
    // Closes the boxes still open; their callers get "the window shell has ended". UI thread.
    void close_message_boxes();
    // True from a successful GTK start until finish(): only then can a box be shown. Any thread.
    std::atomic<bool> m_display_open { false };
    // UI thread only; the open dialogs (GtkMessageDialogs and folder pickers),
    // closed when the shell ends.
    std::vector<void*> m_message_boxes;

    // ---- clipboard (gtk_clipboard.cpp) and folder picker (gtk_message_box.cpp) ----
public:
    Result<void> set_clipboard_image(ClipboardImage image) override;
    Result<std::optional<std::string>> pick_folder(FolderPickerSpec spec) override;
    struct PendingFolder;

private:
    Result<void> put_image_on_clipboard(const ClipboardImage& image);
    void open_folder_picker(FolderPickerSpec spec, std::shared_ptr<PendingFolder> pending);

    // ---- page pictures (gtk_page_picture.cpp) ----
public:
    Result<ClipboardImage> page_picture(const std::string& label, Rect area) override;
    struct PendingPicture;

private:
    void start_page_picture(const std::string& label, std::shared_ptr<PendingPicture> pending);
};

}

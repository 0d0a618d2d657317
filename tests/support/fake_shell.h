#pragma once

#include "shell/shell.h"

#include <deque>
#include <map>
#include <mutex>

namespace ky::shell {

// A shell without a screen for unit tests: it records what the code asks of it
// (windows, their state, events, links) and lets a test play a page's command
// calls and window events. Posted tasks wait until run_posted(). Any thread; the
// test's own thread stands in for the UI thread.
class FakeShell final : public Shell {
public:
    struct FakeWindow {
        WindowSpec spec;
        bool visible { true };
        bool minimized { false };
        bool focused { false };
        bool accepts_focus { true };
        std::uint64_t native_id { 0 }; // a distinct stand-in X11 id per window
        Point position;
        Size size;
        std::optional<std::vector<Rect>> clickable_areas;
        int clickable_area_requests { 0 }; // accepted set_clickable_areas calls
        std::vector<std::string> calls; // "show", "hide", "move_drag", …
    };

    struct SentEvent {
        std::string target; // empty for every window
        std::string event;
        nlohmann::json payload;
        // The payload as the page would read it, members in the order sent.
        std::string text;
    };

    struct Answer {
        bool answered { false };
        bool ok { false };
        std::string text;
    };

    FakeShell();

    void set_assets(const AssetStore& store, ContentSecurityPolicy policy) override;
    void set_builtin_grant(BuiltinGrant grant) override;
    void add_initialisation_script(std::string script) override;
    void set_single_instance(std::string name, SecondInstanceHook hook) override;
    void set_page_load_hook(PageLoadHook hook) override;
    void set_run_event_hook(RunEventHook hook) override;
    void set_plugin_scheme_handler(SchemeHandler handler) override;
    void set_window_event_hook(WindowEventHook hook) override;
    void set_setup_hook(SetupHook hook) override;
    void set_command_handler(CommandHandler handler) override;
    // Runs the setup hook and the posted tasks, then answers the exit code if
    // exit() was called, else 0. It does not wait.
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
    // Recorded in calls as "reload".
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
    // The window has no frame here: its client area starts at its position.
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
    void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override;
    void emit_ordered(const std::string& event, const nlohmann::ordered_json& payload) override;
    void emit_to_ordered(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override;
    // Records the text as given and its value (null when it does not parse).
    void emit_to_text(const std::string& label, const std::string& event, std::string payload_text) override;
    Result<void> open_link(const std::string& url) override;
    // Records the folder.
    Result<void> open_folder(const std::filesystem::path& folder) override;
    Result<void> set_tray(TraySpec spec) override;
    Result<void> set_tray_menu(const std::string& id, std::vector<TrayMenuItem> menu) override;
    bool tray_present() override;
    bool tray_shown() override;
    // Records the box and answers at once: the answer set by answer_message_boxes,
    // else No for a YesNo box and Ok for an Error box.
    Result<MessageAnswer> message_box(MessageBoxSpec spec) override;
    // Records the picture; answers the error set by refuse_clipboard, else success.
    Result<void> set_clipboard_image(ClipboardImage image) override;
    // Records the asked window and area; answers the picture set by
    // answer_page_pictures, else an error.
    Result<ClipboardImage> page_picture(const std::string& label, Rect area) override;
    // Records the picker and answers at once: the answer set by
    // answer_folder_pickers, else none (the user cancelled).
    Result<std::optional<std::string>> pick_folder(FolderPickerSpec spec) override;

    // ---- physical sizes ----
    // Scale 1 here: the size (and place) are the window's as asked, recorded
    // in calls as "set_physical_size WxH" and "set_physical_rect X,Y WxH".
    Result<void> set_physical_size(const std::string& label, Size physical) override;
    Result<void> set_physical_rect(const std::string& label, Point position, Size size) override;
    // Recorded in calls as "set_physical_position X,Y".
    Result<void> set_physical_position(const std::string& label, Point position) override;

    // ---- for tests ----
    // Plays a page's call from window `label`; the answer fills in when the
    // handler (or a later thread) replies.
    std::shared_ptr<Answer> invoke(const std::string& label, const std::string& name, nlohmann::json args);
    // Plays a window event through the hook; for CloseRequested the window is
    // destroyed unless the hook cancels. Answers whether the close went ahead.
    bool send_window_event(const std::string& label, WindowEvent event);
    // Runs the tasks posted so far (and those they post), in order.
    void run_posted();
    void set_monitors(std::vector<Monitor> monitors);
    // While set, set_clickable_areas refuses with an error and changes nothing.
    void refuse_clickable_areas(bool refuse);

    std::optional<FakeWindow> window(const std::string& label);
    std::vector<SentEvent> events();
    // From now on each emitted event is handed to `watcher` and not kept, so a
    // long run holds no memory for its events. The watcher runs under the
    // shell's lock and must not call the shell.
    void watch_events_instead(std::function<void(SentEvent const&)> watcher);
    std::vector<std::string> opened_links();
    std::vector<std::filesystem::path> opened_folders();
    std::vector<std::string> initialisation_scripts();
    std::optional<int> exit_code();
    // The tray icon as set (its handlers left out), or none.
    struct FakeTray {
        std::string id;
        std::string icon_path;
        std::string tooltip;
        std::vector<TrayMenuItem> menu;
    };
    std::optional<FakeTray> tray();
    std::vector<TrayMenuItem> tray_items();
    void choose_tray_item(const std::string& id);
    void click_tray_icon(TrayIconEvent event);
    // While set, set_tray and set_tray_menu refuse with an error and change nothing.
    void refuse_tray(bool refuse);
    // Whether a tray host shows an icon (true until a test says otherwise).
    void set_tray_host(bool present);
    // The answer every later message box gets, like a user who always clicks the same.
    void answer_message_boxes(Result<MessageAnswer> answer);
    std::vector<MessageBoxSpec> message_boxes();
    // While set, set_clipboard_image answers this error and keeps nothing.
    void refuse_clipboard(std::optional<std::string> error);
    std::vector<ClipboardImage> clipboard_images();
    // The answer every later page_picture gets, and the calls it had.
    void answer_page_pictures(Result<ClipboardImage> answer);
    std::vector<std::pair<std::string, Rect>> page_picture_calls();
    // The answer every later folder picker gets.
    void answer_folder_pickers(Result<std::optional<std::string>> answer);
    std::vector<FolderPickerSpec> folder_pickers();

private:
    Result<void> with_window(const std::string& label, const std::function<void(FakeWindow&)>& change);
    void record(SentEvent event); // with m_mutex held

    StateRegistry m_state;
    mutable std::mutex m_mutex; // guards everything below
    std::map<std::string, FakeWindow> m_windows; // guarded by m_mutex
    std::vector<SentEvent> m_events; // guarded by m_mutex
    std::function<void(SentEvent const&)> m_event_watcher; // guarded by m_mutex
    std::vector<std::string> m_links; // guarded by m_mutex
    std::vector<std::filesystem::path> m_folders; // guarded by m_mutex
    std::vector<std::string> m_initialisation_scripts; // guarded by m_mutex
    std::deque<std::function<void()>> m_posted; // guarded by m_mutex
    std::vector<Monitor> m_monitors; // guarded by m_mutex
    std::optional<int> m_exit_code; // guarded by m_mutex
    std::optional<FakeTray> m_tray; // guarded by m_mutex
    bool m_refuse_tray { false }; // guarded by m_mutex
    bool m_refuse_clickable_areas { false }; // guarded by m_mutex
    bool m_tray_host { true }; // guarded by m_mutex
    std::uint64_t m_next_native_id { 0x400001 }; // guarded by m_mutex
    std::function<void(const std::string&)> m_tray_on_item; // guarded by m_mutex
    std::function<void(TrayIconEvent)> m_tray_on_icon; // guarded by m_mutex
    std::vector<MessageBoxSpec> m_message_boxes; // guarded by m_mutex
    std::optional<Result<MessageAnswer>> m_message_answer; // guarded by m_mutex
    std::vector<ClipboardImage> m_clipboard_images; // guarded by m_mutex
    std::optional<std::string> m_clipboard_refusal; // guarded by m_mutex
    Result<ClipboardImage> m_page_picture { Error("no page picture") }; // guarded by m_mutex
    std::vector<std::pair<std::string, Rect>> m_page_picture_calls; // guarded by m_mutex
    std::vector<FolderPickerSpec> m_folder_pickers; // guarded by m_mutex
    Result<std::optional<std::string>> m_folder_answer { std::nullopt }; // guarded by m_mutex
    CommandHandler m_command_handler; // set before run
    WindowEventHook m_window_event_hook; // set before run
    SetupHook m_setup_hook; // set before run
    RunEventHook m_run_event_hook; // set before run
};

}

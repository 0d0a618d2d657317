/*
 * Stands in for a desktop shell by keeping windows, tray, events, links, dialogs and clipboard as
 * records in memory, which a test reads back as copies. Window calls go mostly through
 * with_window, which looks up the label and changes the record under the mutex. Hooks, posted
 * tasks, the command handler and tray callbacks run on the calling thread with the mutex released,
 * so they can call the shell again; the event watcher and the changes given to with_window run
 * while it is held. Posted work moves only when run or run_posted drains the queue.
 */
#include "support/fake_shell.h"

#include "shell/link_rule.h"

#include <fmt/format.h>

namespace ky::shell {

namespace {

Error no_window(const std::string& label) { return Error(fmt::format("window not found: {}", label)); }

}

// Starts with one primary monitor, so current_monitor has an answer without any setup. Its work
// area is 40 shorter than its geometry (1040 against 1080), which lets a test tell the two apart.
FakeShell::FakeShell()
{
    m_monitors.push_back(Monitor { .name = "fake-0", .geometry = { 0, 0, 1920, 1080 }, .work_area = { 0, 0, 1920, 1040 }, .scale_factor = 1, .primary = true });
}

void FakeShell::set_assets(const AssetStore&, ContentSecurityPolicy) { }
void FakeShell::set_builtin_grant(BuiltinGrant) { }

void FakeShell::add_initialisation_script(std::string script)
{
    std::lock_guard lock(m_mutex);
    m_initialisation_scripts.push_back(std::move(script));
}

void FakeShell::set_single_instance(std::string, SecondInstanceHook) { }
void FakeShell::set_page_load_hook(PageLoadHook) { }
// The hooks and the command handler are stored and called without the mutex, so install them
// before another thread uses the shell.
void FakeShell::set_run_event_hook(RunEventHook hook) { m_run_event_hook = std::move(hook); }
void FakeShell::set_plugin_scheme_handler(SchemeHandler) { }
void FakeShell::set_window_event_hook(WindowEventHook hook) { m_window_event_hook = std::move(hook); }
void FakeShell::set_setup_hook(SetupHook hook) { m_setup_hook = std::move(hook); }
void FakeShell::set_command_handler(CommandHandler handler) { m_command_handler = std::move(handler); }

// Does not loop like a real shell: it runs the setup hook, drains the posted tasks once and
// returns. The result is the code given to exit, or 0 if exit was not called. Tasks posted later
// wait for run_posted.
int FakeShell::run(std::vector<std::string>)
{
    if (m_setup_hook)
        m_setup_hook();
    run_posted();
    std::lock_guard lock(m_mutex);
    return m_exit_code.value_or(0);
}

// Tells the hook ExitRequested first, then stores the code, then tells it Exit, so exit_code()
// shows the new code only from the second event on. It returns to the caller and does not stop a
// drain that is under way; a later call replaces the code.
void FakeShell::exit(int code)
{
    if (m_run_event_hook)
        m_run_event_hook(RunEvent::ExitRequested);
    {
        std::lock_guard lock(m_mutex);
        m_exit_code = code;
    }
    if (m_run_event_hook)
        m_run_event_hook(RunEvent::Exit);
}

void FakeShell::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(task));
}

StateRegistry& FakeShell::state() { return m_state; }

// Fails on a label already in use and leaves the existing window untouched.
Result<void> FakeShell::create_window(WindowSpec spec)
{
    std::lock_guard lock(m_mutex);
    if (m_windows.contains(spec.label))
        return Error(fmt::format("a window with the label {} already exists", spec.label));
    FakeWindow window;
    window.visible = spec.visibility == Visibility::Shown;
    // A window created hidden does not get the focus, whatever its spec asks for.
    window.focused = window.visible && spec.focus_on_show == FocusOnShow::Take;
    window.position = spec.position.value_or(Point {});
    window.size = spec.size;
    // Counts up and is not given back, so a window destroyed and created again under the same
    // label has a different native id.
    window.native_id = m_next_native_id++;
    // Copied before the spec is moved into the window, since the label is still needed as the map
    // key.
    std::string label = spec.label;
    window.spec = std::move(spec);
    m_windows.emplace(label, std::move(window));
    return {};
}

bool FakeShell::window_exists(const std::string& label)
{
    std::lock_guard lock(m_mutex);
    return m_windows.contains(label);
}

std::vector<std::string> FakeShell::window_labels()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows)
        labels.push_back(label);
    return labels;
}

// Runs the change with the mutex held, so lookup and change are one step for other threads. For an
// unknown label the change does not run and the error names the label.
Result<void> FakeShell::with_window(const std::string& label, const std::function<void(FakeWindow&)>& change)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return no_window(label);
    change(found->second);
    return {};
}

// Also ends a minimized state, but leaves the focus flag alone; only the entry in calls tells it
// from show_without_activation.
Result<void> FakeShell::show(const std::string& label)
{
    return with_window(label, [](FakeWindow& w) { w.visible = true; w.minimized = false; w.calls.push_back("show"); });
}

Result<void> FakeShell::show_without_activation(const std::string& label)
{
    return with_window(label, [](FakeWindow& w) { w.visible = true; w.minimized = false; w.calls.push_back("show_without_activation"); });
}

// A hidden window cannot keep the focus, so both flags go together; minimize drops the focus in
// the same way but leaves the window visible.
Result<void> FakeShell::hide(const std::string& label)
{
    return with_window(label, [](FakeWindow& w) { w.visible = false; w.focused = false; w.calls.push_back("hide"); });
}

Result<void> FakeShell::minimize(const std::string& label)
{
    return with_window(label, [](FakeWindow& w) { w.minimized = true; w.focused = false; w.calls.push_back("minimize"); });
}

// There is no maximized state to undo, so the request is only recorded.
Result<void> FakeShell::unmaximize(const std::string& label)
{
    return with_window(label, [](FakeWindow& w) { w.calls.push_back("unmaximize"); });
}

// Gives the focus to one window and takes it from all others. The label is checked first, so a
// failed call leaves the present focus as it was.
Result<void> FakeShell::focus(const std::string& label)
{
    std::lock_guard lock(m_mutex);
    if (!m_windows.contains(label))
        return no_window(label);
    for (auto& [other, window] : m_windows)
        window.focused = other == label;
    // The check above ran under the same lock, so operator[] finds the window here and cannot
    // create one.
    m_windows[label].calls.push_back("focus");
    return {};
}

// Sends the event as if the user had asked to close. Success means that the request was delivered,
// not that the window closed: the hook may have cancelled it.
Result<void> FakeShell::request_close(const std::string& label)
{
    if (!window_exists(label))
        return no_window(label);
    send_window_event(label, WindowEvent { .kind = WindowEvent::Kind::CloseRequested });
    return {};
}

// Erases the window before the hook hears Destroyed, so window_exists is already false inside the
// hook. A second call for the same label fails and sends no second event.
Result<void> FakeShell::destroy(const std::string& label)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_windows.erase(label) == 0)
            return no_window(label);
    }
    if (m_window_event_hook) {
        WindowEvent event { .kind = WindowEvent::Kind::Destroyed };
        m_window_event_hook(label, event);
    }
    return {};
}

Result<void> FakeShell::reload_page(const std::string& label)
{
    return with_window(label, [](FakeWindow& w) { w.calls.push_back("reload"); });
}

// Writes into the stored spec, so the spec in a copy from window() shows the present title and not
// the one at creation. Stacking and minimum size work the same way.
Result<void> FakeShell::set_title(const std::string& label, std::string title)
{
    return with_window(label, [&](FakeWindow& w) { w.spec.title = std::move(title); });
}

Result<void> FakeShell::set_always_on_top(const std::string& label, bool on_top)
{
    return with_window(label, [&](FakeWindow& w) { w.spec.stacking = on_top ? Stacking::OnTop : Stacking::Normal; });
}

Result<void> FakeShell::set_accepts_focus(const std::string& label, bool accepts)
{
    return with_window(label, [&](FakeWindow& w) { w.accepts_focus = accepts; });
}

Result<void> FakeShell::set_position(const std::string& label, Point logical)
{
    return with_window(label, [&](FakeWindow& w) { w.position = logical; });
}

// Records the size as well as storing it, for example "set_size 800x600", so a test can see
// repeated requests that end in the same size.
Result<void> FakeShell::set_size(const std::string& label, Size logical)
{
    return with_window(label, [&](FakeWindow& w) {
        w.size = logical;
        w.calls.push_back(fmt::format("set_size {}x{}", logical.width, logical.height));
    });
}

Result<void> FakeShell::set_min_size(const std::string& label, Size logical)
{
    return with_window(label, [&](FakeWindow& w) { w.spec.min_size = logical; });
}

// Only recorded; the stored position does not change.
Result<void> FakeShell::center(const std::string& label)
{
    return with_window(label, [](FakeWindow& w) { w.calls.push_back("center"); });
}

// The flag is copied into a local while with_window holds the mutex; an unknown label gives its
// error instead of false. The other getters below follow this pattern.
Result<bool> FakeShell::is_visible(const std::string& label)
{
    bool value = false;
    KY_TRY_VOID(with_window(label, [&](FakeWindow& w) { value = w.visible; }));
    return value;
}

Result<bool> FakeShell::is_minimized(const std::string& label)
{
    bool value = false;
    KY_TRY_VOID(with_window(label, [&](FakeWindow& w) { value = w.minimized; }));
    return value;
}

Result<bool> FakeShell::is_focused(const std::string& label)
{
    bool value = false;
    KY_TRY_VOID(with_window(label, [&](FakeWindow& w) { value = w.focused; }));
    return value;
}

Result<std::string> FakeShell::title(const std::string& label)
{
    std::string value;
    KY_TRY_VOID(with_window(label, [&](FakeWindow& w) { value = w.spec.title; }));
    return value;
}

Result<Point> FakeShell::outer_position(const std::string& label)
{
    Point value;
    KY_TRY_VOID(with_window(label, [&](FakeWindow& w) { value = w.position; }));
    return value;
}

// Windows have no frame here, so inner and outer position are the same; the sizes are treated
// alike.
Result<Point> FakeShell::inner_position(const std::string& label) { return outer_position(label); }

Result<Size> FakeShell::inner_size(const std::string& label)
{
    Size value;
    KY_TRY_VOID(with_window(label, [&](FakeWindow& w) { value = w.size; }));
    return value;
}

Result<Size> FakeShell::outer_size(const std::string& label) { return inner_size(label); }

// The empty change serves only to check the label. The answer is 1 for every existing window,
// whatever scale the listed monitors carry.
Result<int> FakeShell::scale_factor(const std::string& label)
{
    KY_TRY_VOID(with_window(label, [](FakeWindow&) {}));
    return 1;
}

std::vector<Monitor> FakeShell::monitors()
{
    std::lock_guard lock(m_mutex);
    return m_monitors;
}

// Finds the monitor that holds the window's top left corner. The position is copied out first
// because with_window takes the mutex itself; the monitors are then read under a second lock. A
// corner outside all monitors gives an empty optional, not an error.
Result<std::optional<Monitor>> FakeShell::current_monitor(const std::string& label)
{
    Point position;
    KY_TRY_VOID(with_window(label, [&](FakeWindow& w) { position = w.position; }));
    std::lock_guard lock(m_mutex);
    for (const auto& monitor : m_monitors) {
        const auto& g = monitor.geometry;
        // The right and bottom edges are exclusive: on a monitor at x 0 with width 1920, x 1919 is
        // inside and 1920 belongs to a neighbour.
        if (position.x >= g.x && position.x < g.x + g.width && position.y >= g.y && position.y < g.y + g.height)
            return std::optional<Monitor>(monitor);
    }
    return std::optional<Monitor>();
}

Result<std::uint64_t> FakeShell::native_window(const std::string& label)
{
    std::uint64_t value = 0;
    KY_TRY_VOID(with_window(label, [&](FakeWindow& w) { value = w.native_id; }));
    return value;
}

// The refusal is checked before the label, so a refused call fails even for an unknown window. It
// neither changes the areas nor raises the request count.
Result<void> FakeShell::set_clickable_areas(const std::string& label, std::optional<std::vector<Rect>> areas)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_refuse_clickable_areas)
            return Error("the window refused its input shape");
    }
    return with_window(label, [&](FakeWindow& w) {
        w.clickable_areas = std::move(areas);
        ++w.clickable_area_requests;
    });
}

void FakeShell::refuse_clickable_areas(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuse_clickable_areas = refuse;
}

Result<void> FakeShell::start_move_drag(const std::string& label)
{
    return with_window(label, [](FakeWindow& w) { w.calls.push_back("move_drag"); });
}

Result<void> FakeShell::start_resize_drag(const std::string& label, Edge edge)
{
    return with_window(label, [&](FakeWindow& w) { w.calls.push_back(fmt::format("resize_drag {}", static_cast<int>(edge))); });
}

// Every caller holds the mutex, which guards both the list and the watcher. With a watcher set,
// the event goes to it alone and events() does not grow.
void FakeShell::record(SentEvent event)
{
    if (m_event_watcher)
        m_event_watcher(event);
    else
        m_events.push_back(std::move(event));
}

// An empty function brings back storing in the list; events stored before stay there.
void FakeShell::watch_events_instead(std::function<void(SentEvent const&)> watcher)
{
    std::lock_guard lock(m_mutex);
    m_event_watcher = std::move(watcher);
}

void FakeShell::emit(const std::string& event, const nlohmann::json& payload)
{
    std::lock_guard lock(m_mutex);
    record(SentEvent { .target = "", .event = event, .payload = payload, .text = payload.dump() });
}

// Keeps the text beside the parsed payload because nlohmann::json sorts object keys: {"b":1,"a":2}
// stays so in text, while payload holds a before b. Check the order of keys against text.
void FakeShell::emit_ordered(const std::string& event, const nlohmann::ordered_json& payload)
{
    std::lock_guard lock(m_mutex);
    auto const text = payload.dump();
    record(SentEvent { .target = "", .event = event, .payload = nlohmann::json::parse(text), .text = text });
}

void FakeShell::emit_to_ordered(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload)
{
    std::lock_guard lock(m_mutex);
    auto const text = payload.dump();
    record(SentEvent { .target = label, .event = event, .payload = nlohmann::json::parse(text), .text = text });
}

void FakeShell::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload)
{
    std::lock_guard lock(m_mutex);
    record(SentEvent { .target = label, .event = event, .payload = payload, .text = payload.dump() });
}

// Parses without exceptions. Text that is not JSON is still recorded word for word, with a null
// payload. The parse has to come before the text is moved into the event.
void FakeShell::emit_to_text(const std::string& label, const std::string& event, std::string payload_text)
{
    auto payload = nlohmann::json::parse(payload_text, nullptr, false);
    if (payload.is_discarded())
        payload = nullptr;
    std::lock_guard lock(m_mutex);
    record(SentEvent { .target = label, .event = event, .payload = std::move(payload), .text = std::move(payload_text) });
}

// Applies link_allowed and then only notes the link. A refused link is not recorded, so
// opened_links() lists just those that passed.
Result<void> FakeShell::open_link(const std::string& url)
{
    if (!link_allowed(url))
        return Error(fmt::format("Refused to open the link {}", url));
    std::lock_guard lock(m_mutex);
    m_links.push_back(url);
    return {};
}

Result<void> FakeShell::open_folder(const std::filesystem::path& folder)
{
    std::lock_guard lock(m_mutex);
    m_folders.push_back(folder);
    return {};
}

// Replaces the whole tray, callbacks included. When refused it returns before any change, so an
// earlier tray and its callbacks stay in force.
Result<void> FakeShell::set_tray(TraySpec spec)
{
    std::lock_guard lock(m_mutex);
    if (m_refuse_tray)
        return Error("the tray refuses");
    m_tray = FakeTray { .id = spec.id, .icon_path = spec.icon_path, .tooltip = spec.tooltip, .menu = std::move(spec.menu) };
    m_tray_on_item = std::move(spec.on_item);
    m_tray_on_icon = std::move(spec.on_icon);
    return {};
}

// Swaps the menu alone; icon, tooltip and callbacks remain from set_tray. It fails without a tray
// or when the id is not that of the present one.
Result<void> FakeShell::set_tray_menu(const std::string& id, std::vector<TrayMenuItem> menu)
{
    std::lock_guard lock(m_mutex);
    if (m_refuse_tray)
        return Error("the tray refuses");
    if (!m_tray || m_tray->id != id)
        return Error(fmt::format("no tray icon with the id {}", id));
    m_tray->menu = std::move(menu);
    return {};
}

bool FakeShell::tray_present()
{
    std::lock_guard lock(m_mutex);
    return m_tray.has_value();
}

// A tray that was set counts as shown only while a host is present; tray_present() ignores the
// host.
bool FakeShell::tray_shown()
{
    std::lock_guard lock(m_mutex);
    return m_tray && m_tray_host;
}

void FakeShell::refuse_tray(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuse_tray = refuse;
}

void FakeShell::set_tray_host(bool present)
{
    std::lock_guard lock(m_mutex);
    m_tray_host = present;
}

// Calls the command handler as a page would and returns without waiting for the reply. The handler
// may keep the call and answer later, so the answer may still be unanswered on return.
std::shared_ptr<FakeShell::Answer> FakeShell::invoke(const std::string& label, const std::string& name, nlohmann::json args)
{
    auto answer = std::make_shared<Answer>();
    // Shared with the reply callback, like the answer itself, so both live as long as a late reply
    // may need them. It keeps the three fields of a reply together when the reply comes from
    // another thread.
    auto answer_mutex = std::make_shared<std::mutex>();
    CommandCall call {
        .label = label,
        .name = name,
        .args = std::move(args),
        .reply = Reply(name, [answer, answer_mutex](bool ok, std::string text) {
            std::lock_guard lock(*answer_mutex);
            answer->answered = true;
            answer->ok = ok;
            answer->text = std::move(text);
        }),
    };
    Handled handled = m_command_handler ? m_command_handler(call) : Handled::No;
    // Having no handler counts as a handler that does not know the command, so the call is
    // rejected at once and not left open.
    if (handled == Handled::No)
        call.reply.reject(fmt::format("Command {} not found", name));
    return answer;
}

// Returns true when the event led to closing the window. close_cancelled is read only after the
// hook has run; an uncancelled close goes on to destroy, so the hook then hears Destroyed as well.
bool FakeShell::send_window_event(const std::string& label, WindowEvent event)
{
    if (m_window_event_hook)
        m_window_event_hook(label, event);
    if (event.kind == WindowEvent::Kind::CloseRequested && !event.close_cancelled) {
        (void)destroy(label); // the window may be gone already; either way it is closed
        return true;
    }
    return false;
}

// Runs tasks in posting order until the queue is empty, including those posted by the tasks
// themselves. A task that always posts another would keep this from returning.
void FakeShell::run_posted()
{
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty())
                return;
            task = std::move(m_posted.front());
            m_posted.pop_front();
        }
        // Runs outside the lock, so that the task can post and use the windows.
        task();
    }
}

void FakeShell::set_monitors(std::vector<Monitor> monitors)
{
    std::lock_guard lock(m_mutex);
    m_monitors = std::move(monitors);
}

// Hands out a copy, so later changes to the window do not show in it; ask again after each step.
std::optional<FakeShell::FakeWindow> FakeShell::window(const std::string& label)
{
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return std::nullopt;
    return found->second;
}

std::vector<FakeShell::SentEvent> FakeShell::events()
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::string> FakeShell::opened_links()
{
    std::lock_guard lock(m_mutex);
    return m_links;
}

std::vector<std::filesystem::path> FakeShell::opened_folders()
{
    std::lock_guard lock(m_mutex);
    return m_folders;
}

std::vector<std::string> FakeShell::initialisation_scripts()
{
    std::lock_guard lock(m_mutex);
    return m_initialisation_scripts;
}

std::optional<int> FakeShell::exit_code()
{
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

std::optional<FakeShell::FakeTray> FakeShell::tray()
{
    std::lock_guard lock(m_mutex);
    return m_tray;
}

std::vector<TrayMenuItem> FakeShell::tray_items()
{
    std::lock_guard lock(m_mutex);
    return m_tray ? m_tray->menu : std::vector<TrayMenuItem> {};
}

// Copies the callback and calls it unlocked, so it may call set_tray, which replaces the stored
// one. The id is not looked up in the menu: an unknown one reaches the callback too.
void FakeShell::choose_tray_item(const std::string& id)
{
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_tray_on_item;
    }
    if (callback)
        callback(id);
}

void FakeShell::click_tray_icon(TrayIconEvent event)
{
    std::function<void(TrayIconEvent)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_tray_on_icon;
    }
    if (callback)
        callback(event);
}

// Answers at once without blocking. An answer set by answer_message_boxes holds for every later
// box of any kind and may be an error; otherwise YesNo gets No and other kinds get Ok.
Result<MessageAnswer> FakeShell::message_box(MessageBoxSpec spec)
{
    std::lock_guard lock(m_mutex);
    // Read before the spec is moved into the list, since the default answer depends on it.
    auto kind = spec.kind;
    m_message_boxes.push_back(std::move(spec));
    if (m_message_answer)
        return *m_message_answer;
    return kind == MessageBoxKind::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

void FakeShell::answer_message_boxes(Result<MessageAnswer> answer)
{
    std::lock_guard lock(m_mutex);
    m_message_answer = std::move(answer);
}

std::vector<MessageBoxSpec> FakeShell::message_boxes()
{
    std::lock_guard lock(m_mutex);
    return m_message_boxes;
}

// A refused image is not kept, so clipboard_images() holds only those that were accepted, oldest
// first.
Result<void> FakeShell::set_clipboard_image(ClipboardImage image)
{
    std::lock_guard lock(m_mutex);
    if (m_clipboard_refusal)
        return Error(*m_clipboard_refusal);
    m_clipboard_images.push_back(std::move(image));
    return {};
}

// The text becomes the error of every later set_clipboard_image; nullopt ends the refusal.
void FakeShell::refuse_clipboard(std::optional<std::string> error)
{
    std::lock_guard lock(m_mutex);
    m_clipboard_refusal = std::move(error);
}

std::vector<ClipboardImage> FakeShell::clipboard_images()
{
    std::lock_guard lock(m_mutex);
    return m_clipboard_images;
}

// Notes the call before answering, so failed requests are listed too. The label is not checked
// against the windows.
Result<ClipboardImage> FakeShell::page_picture(const std::string& label, Rect area)
{
    std::lock_guard lock(m_mutex);
    m_page_picture_calls.emplace_back(label, area);
    return m_page_picture;
}

void FakeShell::answer_page_pictures(Result<ClipboardImage> answer)
{
    std::lock_guard lock(m_mutex);
    m_page_picture = std::move(answer);
}

std::vector<std::pair<std::string, Rect>> FakeShell::page_picture_calls()
{
    std::lock_guard lock(m_mutex);
    return m_page_picture_calls;
}

// Records the spec and gives the same prepared answer each time until answer_folder_pickers
// replaces it.
Result<std::optional<std::string>> FakeShell::pick_folder(FolderPickerSpec spec)
{
    std::lock_guard lock(m_mutex);
    m_folder_pickers.push_back(std::move(spec));
    return m_folder_answer;
}

void FakeShell::answer_folder_pickers(Result<std::optional<std::string>> answer)
{
    std::lock_guard lock(m_mutex);
    m_folder_answer = std::move(answer);
}

std::vector<FolderPickerSpec> FakeShell::folder_pickers()
{
    std::lock_guard lock(m_mutex);
    return m_folder_pickers;
}

}

// ---- physical sizes ----

namespace ky::shell {

// Writes the same field as set_size without converting, which fits a scale factor of 1; the entry
// in calls shows which of the two was used.
Result<void> FakeShell::set_physical_size(const std::string& label, Size physical)
{
    return with_window(label, [&](FakeWindow& w) {
        w.size = physical;
        w.calls.push_back(fmt::format("set_physical_size {}x{}", physical.width, physical.height));
    });
}

// Position and size change under one lock and leave a single entry, such as "set_physical_rect
// 10,20 800x600", so a test can tell it from a separate move and resize.
Result<void> FakeShell::set_physical_rect(const std::string& label, Point position, Size size)
{
    return with_window(label, [&](FakeWindow& w) {
        w.position = position;
        w.size = size;
        w.calls.push_back(fmt::format("set_physical_rect {},{} {}x{}", position.x, position.y, size.width, size.height));
    });
}

Result<void> FakeShell::set_physical_position(const std::string& label, Point position)
{
    return with_window(label, [&](FakeWindow& w) {
        w.position = position;
        w.calls.push_back(fmt::format("set_physical_position {},{}", position.x, position.y));
    });
}

}

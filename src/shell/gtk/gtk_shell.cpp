#include "shell/gtk/gtk_shell.h"

#include "logging/log.h"
#include "shell/gtk/bridge_scripts.h"
#include "shell/gtk/window_record.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

namespace ky::shell::gtk {

namespace {

std::string reply_envelope(bool ok, const std::string& text)
{
    // The page receives [true, value] or [false, "error text"] as JSON text.
    if (ok)
        return fmt::format("[true,{}]", text);
    nlohmann::json envelope = nlohmann::json::array({ false, text });
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string jsc_string(JSCValue* object, const char* property)
{
    JSCValue* value = jsc_value_object_get_property(object, property);
    std::string text;
    if (value && jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        text = raw ? raw : "";
        g_free(raw);
    }
    if (value)
        g_object_unref(value);
    return text;
}

// Whether this machine has a GPU that GL can draw with: a render node under /dev/dri that we
// may open. Without one, Mesa draws GL in software.
bool gpu_render_node_present()
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        std::string const name = entry.path().filename().string();
        if (name.starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

// WebKit paints the pages' layers through GL. With GL drawn in software (no GPU, as under a
// virtual display), each painted tile goes through the software rasteriser and back, and the
// meter's bars then took 18 ms of the page thread per glide step instead of 3 ms painted
// straight to memory. So without a GPU the pages are painted on the CPU; with one, WebKit keeps
// its own choice. A value the user put in the environment stays. Must run before the first web
// process starts (it inherits this environment) and while no other thread reads it.
void paint_pages_on_cpu_without_gpu()
{
    constexpr char const* CPU_PAINTING = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    if (std::getenv(CPU_PAINTING) != nullptr || gpu_render_node_present())
        return;
    ::setenv(CPU_PAINTING, "1", 0);
    KY_INFO("No GPU render node: pages are painted on the CPU");
}

// The page engine's collector is generational: it collects the objects made since its last
// collection often, and the older ones only once the heap has grown well past its size after
// the last full collection. A meter page keeps its last snapshot until the next one comes, so
// each young collection kept a snapshot that died an update later; at the game's pace that
// garbage, and the page memory its objects hold on to, waited most of an hour for a full
// collection, and the web process climbed about 3 MB a minute. With every collection full it
// gives its memory back every few minutes and stays level over a long raid; a collection of a
// meter page's small heap takes a few milliseconds, and one marking thread does it: with the
// engine's seven helpers each whole collection woke them all, some 60 times a second between
// them on an idle meter. A value the user put in the environment stays. Same conditions as
// above: before the first web process, while no other thread reads the environment.
void collect_whole_page_heaps()
{
    ::setenv("JSC_useGenerationalGC", "0", 0);
    ::setenv("JSC_numberOfGCMarkers", "1", 0);
}

}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* record = static_cast<GtkShell::WindowRecord*>(data);
    JSCContext* context = jsc_value_get_context(value);
    if (!jsc_value_is_object(value)) {
        webkit_script_message_reply_return_error_message(reply, "The command message is not an object");
        return TRUE;
    }
    std::string name = jsc_string(value, "name");
    std::string args = jsc_string(value, "args");
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    // The reply may come from any thread; WebKit is answered on the UI thread.
    auto* shell = record->shell;
    shell->handle_command(*record, std::move(name), std::move(args), [shell, reply, context](bool ok, std::string text) {
        shell->post([reply, context, ok, text = std::move(text)] {
            std::string envelope = reply_envelope(ok, text);
            JSCValue* answer = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, answer);
            g_object_unref(answer);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    });
    return TRUE;
}

namespace {

// The resident size the web process aims to stay under, in MB.
constexpr guint WEB_PROCESS_MEMORY_LIMIT_MB = 200;
// How often a web process measures its own size: the measurement reads every
// mapping the process has (/proc/self/smaps, over a thousand reads for the
// engine's libraries) and took a tenth of a second and more each time, a third
// of an idle meter page's CPU at WebKit's 30 s. A page grows over a raid's
// hours, so five minutes still meets the budget in time.
constexpr gdouble WEB_PROCESS_MEMORY_POLL_SECONDS = 300.0;

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkShell*>(data)->serve_asset(request); }

void on_plugin_request(WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkShell*>(data)->serve_plugin(request); }

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    KY_WARN("Refused a download from a page");
    webkit_download_cancel(download);
}

SoupMessageHeaders* response_headers(const std::vector<std::pair<std::string, std::string>>& headers)
{
    SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers)
        soup_message_headers_append(soup, name.c_str(), value.c_str());
    return soup;
}

void finish_request(WebKitURISchemeRequest* request, const SchemeResponse& response, bool copy_body)
{
    GInputStream* stream = nullptr;
    if (copy_body) {
        GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    } else {
        stream = g_memory_input_stream_new();
    }
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    auto headers = response.headers;
    headers.insert(headers.begin(), { "Content-Type", response.content_type });
    webkit_uri_scheme_response_set_http_headers(answer, response_headers(headers));
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
}

bool has_host_localhost(const char* uri)
{
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return false;
    const char* host = g_uri_get_host(parsed);
    bool ok = host && std::strcmp(host, "localhost") == 0;
    g_uri_unref(parsed);
    return ok;
}

}

GtkShell::GtkShell(GtkShellOptions options)
    : m_options(std::move(options))
{
}

GtkShell::~GtkShell()
{
    if (m_began && !m_finished)
        finish();
    if (m_loop)
        g_main_loop_unref(static_cast<GMainLoop*>(m_loop));
}

void GtkShell::set_assets(const AssetStore& store, ContentSecurityPolicy policy)
{
    m_assets = &store;
    m_csp_header = content_security_policy_header(policy, store.script_hashes);
}

void GtkShell::set_builtin_grant(BuiltinGrant grant) { m_grant = std::move(grant); }

bool GtkShell::page_interface_granted(const std::string& label) const { return !m_grant || label_granted(*m_grant, label); }

void GtkShell::add_initialisation_script(std::string script)
{
    m_initialisation_script += script;
    m_initialisation_script += '\n';
}

void GtkShell::set_single_instance(std::string name, SecondInstanceHook hook)
{
    m_single_instance_name = std::move(name);
    m_second_instance_hook = std::move(hook);
}

void GtkShell::set_page_load_hook(PageLoadHook hook) { m_page_load_hook = std::move(hook); }
void GtkShell::set_run_event_hook(RunEventHook hook) { m_run_event_hook = std::move(hook); }
void GtkShell::set_plugin_scheme_handler(SchemeHandler handler) { m_plugin_scheme_handler = std::move(handler); }

void GtkShell::set_asset_folder_handler(std::string prefix, SchemeHandler handler)
{
    m_asset_folder_prefix = std::move(prefix);
    m_asset_folder_handler = std::move(handler);
}
void GtkShell::set_window_event_hook(WindowEventHook hook) { m_window_event_hook = std::move(hook); }
void GtkShell::set_setup_hook(SetupHook hook) { m_setup_hook = std::move(hook); }
void GtkShell::set_command_handler(CommandHandler handler) { m_command_handler = std::move(handler); }

StateRegistry& GtkShell::state() { return m_state; }

void GtkShell::post(std::function<void()> task)
{
    // After the loop has ended there is nobody to run it; it is dropped.
    (void)m_queue.post(std::move(task));
}

std::optional<int> GtkShell::begin(std::vector<std::string> args)
{
    assert(!m_began);
    m_began = true;
    // The calling thread becomes the UI thread for the rest of the run.
    g_main_context_acquire(g_main_context_default());

    if (!m_single_instance_name.empty()) {
        SecondStart start;
        start.args = args;
        char* folder = g_get_current_dir();
        start.working_folder = folder;
        g_free(folder);
        auto acquired = SingleInstance::acquire(m_single_instance_name, start, [this](SecondStart second) {
            post([this, second = std::move(second)]() mutable {
                if (m_second_instance_hook)
                    m_second_instance_hook(std::move(second.args), std::move(second.working_folder));
            });
        });
        if (!acquired) {
            KY_WARN("{}; running without the single-instance check", acquired.error().message());
        } else if ((*acquired)->role() == SingleInstance::Role::HandedOver) {
            KY_INFO("Another start is running: handed it the arguments");
            m_finished = true;
            g_main_context_release(g_main_context_default());
            return 0;
        } else {
            m_single_instance = std::move(*acquired);
        }
    }

    if (!m_options.program_name.empty())
        g_set_prgname(m_options.program_name.c_str());
    if (!m_options.display_name.empty())
        g_set_application_name(m_options.display_name.c_str());
    // Keep-above, input shapes, key grabs and the game window's facts are X11
    // things: on a Wayland desktop the meter runs through XWayland beside the game.
    gdk_set_allowed_backends("x11");
    paint_pages_on_cpu_without_gpu();
    collect_whole_page_heaps();
    if (!gtk_init_check(nullptr, nullptr)) {
        char const* display = std::getenv("DISPLAY");
        std::string const text = fmt::format("Cannot open the X display \"{}\": the meter needs an X11 session (XWayland on a Wayland desktop)", display ? display : "");
        std::fprintf(stderr, "%s\n", text.c_str());
        KY_ERROR("{}", text);
        m_finished = true;
        m_single_instance.reset();
        g_main_context_release(g_main_context_default());
        return 1;
    }
    ensure_context();
    m_display_open = true;
    if (m_setup_hook)
        m_setup_hook();
    return std::nullopt;
}

int GtkShell::run(std::vector<std::string> args)
{
    if (auto handed_over = begin(std::move(args)))
        return *handed_over;
    if (!m_exiting) {
        m_loop = g_main_loop_new(g_main_context_default(), FALSE);
        g_main_loop_run(static_cast<GMainLoop*>(m_loop));
    }
    finish();
    return m_exit_code;
}

void GtkShell::finish()
{
    if (!m_began || m_finished)
        return;
    m_finished = true;
    m_display_open = false;
    if (m_run_event_hook)
        m_run_event_hook(RunEvent::Exit);
    end_loop();
    g_main_context_release(g_main_context_default());
}

void GtkShell::end_loop()
{
    // Windows go without telling the hooks: the program is ending.
    m_window_event_hook = nullptr;
    std::vector<std::string> labels;
    for (const auto& [label, record] : m_windows)
        labels.push_back(label);
    for (const auto& label : labels) {
        if (auto* record = find(label))
            gtk_widget_destroy(record->window);
    }
    close_message_boxes();
    m_single_instance.reset();
    end_tray();
    m_queue.close();
    if (m_context) {
        g_object_unref(m_context);
        m_context = nullptr;
    }
}

void GtkShell::exit(int code)
{
    post([this, code] {
        if (m_exiting)
            return;
        m_exiting = true;
        m_exit_code = code;
        if (m_run_event_hook)
            m_run_event_hook(RunEvent::ExitRequested);
        if (m_loop)
            g_main_loop_quit(static_cast<GMainLoop*>(m_loop));
    });
}

WebKitMemoryPressureSettings* web_process_memory_pressure()
{
    // The meter's pages run for hours: past half of the web process's budget its
    // engine drops caches it can rebuild (decoded images, fonts, the code of
    // pages no longer shown), and past 60 % it also collects garbage and hands
    // the memory its allocator keeps free back to the system. A meter page
    // climbs some 25 MB between two measurements of a raid at the game's pace
    // from about 130 MB: past three quarters that hand-back came every other
    // time at best. The process is never killed for its size: a meter without
    // its page is worse than a large one.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, WEB_PROCESS_MEMORY_LIMIT_MB);
    // Each threshold is taken only while the conservative one stays below the strict one
    // (WebKit keeps its default otherwise): the strict one is raised first.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.6);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, WEB_PROCESS_MEMORY_POLL_SECONDS);
    return pressure;
}

void GtkShell::ensure_context()
{
    if (m_context)
        return;
    WebKitWebsiteDataManager* data = nullptr;
    if (m_options.data_folder.empty()) {
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        auto base = (m_options.data_folder / "webview").string();
        auto cache = (m_options.data_folder / "webview-cache").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    }
    WebKitMemoryPressureSettings* pressure = web_process_memory_pressure();
    m_context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    for (const char* scheme : { ASSET_SCHEME, PLUGIN_SCHEME }) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(m_context, ASSET_SCHEME, on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_context, PLUGIN_SCHEME, on_plugin_request, this, nullptr);
    g_signal_connect(m_context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void GtkShell::serve_asset(void* raw_request)
{
    assert(is_ui_thread());
    auto* request = static_cast<WebKitURISchemeRequest*>(raw_request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Asset* asset = nullptr;
    bool const ours = m_assets && has_host_localhost(uri);
    if (ours && m_asset_folder_handler && serve_from_asset_folder(request, path ? path : "/"))
        return;
    if (ours)
        asset = resolve_asset(*m_assets, path ? path : "/");
    if (!asset) {
        SchemeResponse missing { .status = 404, .content_type = "text/plain", .headers = { { "X-Content-Type-Options", "nosniff" } }, .body = {} };
        std::string text = "asset not found";
        missing.body.assign(text.begin(), text.end());
        finish_request(request, missing, true);
        return;
    }
    // The bytes live in the executable for the whole run: no copy.
    GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    std::string content_type(asset->content_type);
    webkit_uri_scheme_response_set_content_type(answer, content_type.c_str());
    std::vector<std::pair<std::string, std::string>> headers { { "Content-Type", content_type } };
    if (!m_csp_header.empty())
        headers.emplace_back("Content-Security-Policy", m_csp_header);
    headers.emplace_back("X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(answer, response_headers(headers));
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
}

bool GtkShell::serve_from_asset_folder(void* raw_request, std::string_view path)
{
    std::string decoded = percent_decode(path.substr(0, path.find_first_of("?#")));
    if (!decoded.starts_with(m_asset_folder_prefix) || find_asset(*m_assets, decoded))
        return false;
    auto* request = static_cast<WebKitURISchemeRequest*>(raw_request);
    SchemeRequest folder_request { .uri = webkit_uri_scheme_request_get_uri(request), .path = std::string(path) };
    g_object_ref(request);
    SchemeResponder responder([this, request](SchemeResponse response) {
        post([request, response = std::move(response)] {
            finish_request(request, response, true);
            g_object_unref(request);
        });
    });
    m_asset_folder_handler(std::move(folder_request), std::move(responder));
    return true;
}

void GtkShell::serve_plugin(void* raw_request)
{
    assert(is_ui_thread());
    auto* request = static_cast<WebKitURISchemeRequest*>(raw_request);
    SchemeRequest plugin_request;
    plugin_request.uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    plugin_request.path = path ? (path[0] ? path : "/") : "";
    g_object_ref(request);
    SchemeResponder responder([this, request](SchemeResponse response) {
        post([request, response = std::move(response)] {
            finish_request(request, response, true);
            g_object_unref(request);
        });
    });
    if (!m_plugin_scheme_handler || !has_host_localhost(plugin_request.uri.c_str()))
        return; // the responder answers 404 as it goes
    m_plugin_scheme_handler(std::move(plugin_request), std::move(responder));
}

void GtkShell::handle_command(WindowRecord& record, std::string name, std::string args_text, std::function<void(bool, std::string)> answer)
{
    assert(is_ui_thread());
    Reply reply(name, std::move(answer));
    if (name.starts_with("plugin:")) {
        handle_builtin(record, name, args_text, std::move(reply));
        return;
    }
    nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
    if (args.is_discarded())
        args = nullptr;
    CommandCall call { .label = record.label, .name = name, .args = std::move(args), .reply = std::move(reply) };
    Handled handled = Handled::No;
    if (m_command_handler) {
        try {
            handled = m_command_handler(call);
        } catch (const std::exception& error) {
            KY_ERROR("Command {} failed: {}", name, error.what());
            handled = Handled::Yes;
            call.reply.reject(fmt::format("Command {} failed: {}", name, error.what()));
        }
    }
    if (handled == Handled::No)
        call.reply.reject(fmt::format("Command {} not found", name));
}

void GtkShell::handle_builtin(WindowRecord& record, const std::string& name, const std::string& args_text, Reply reply)
{
    assert(is_ui_thread());
    // Only the top frame of one of our own asset pages reaches the channel; the
    // page the window shows now is checked too, in case it changed under a call.
    const char* shown = webkit_web_view_get_uri(record.webview);
    if (!shown || !std::string_view(shown).starts_with("ky://localhost/")) {
        reply.reject(fmt::format("{} is not granted to this page", name));
        return;
    }
    if (m_grant) {
        switch (builtin_access(*m_grant, name, record.label)) {
        case BuiltinAccess::Offered:
            break;
        case BuiltinAccess::NotOffered:
            reply.reject(fmt::format("{} is not offered here", name));
            return;
        case BuiltinAccess::NotGranted:
            reply.reject(fmt::format("{} is not granted to the window {}", name, record.label));
            return;
        }
    }
    nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
    if (args.is_discarded())
        args = nullptr;
    // Listening itself happens in the page; the call only asks for leave.
    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
        reply.resolve(nullptr);
        return;
    }
    if (name == "plugin:window|is_visible") {
        reply.resolve(gtk_widget_get_visible(record.window) != FALSE);
        return;
    }
    if (name == "plugin:window|title") {
        const char* title = gtk_window_get_title(GTK_WINDOW(record.window));
        reply.resolve(std::string(title ? title : ""));
        return;
    }
    if (name == "plugin:opener|open_url") {
        std::string url = args.is_object() && args.contains("url") && args["url"].is_string() ? args["url"].get<std::string>() : "";
        if (m_grant && !url_in_scope(*m_grant, url)) {
            reply.reject(fmt::format("Refused to open the link {}", url));
            return;
        }
        auto opened = open_link(url);
        if (opened)
            reply.resolve(nullptr);
        else
            reply.reject(opened.error().message());
        return;
    }
    reply.reject(fmt::format("{} is not offered here", name));
}

void GtkShell::handle_window_event(const std::string& label, WindowEvent& event)
{
    assert(is_ui_thread());
    if (m_window_event_hook)
        m_window_event_hook(label, event);
}

void GtkShell::handle_page_load(const std::string& label, const std::string& url)
{
    assert(is_ui_thread());
    if (m_page_load_hook)
        m_page_load_hook(label, url);
}

}

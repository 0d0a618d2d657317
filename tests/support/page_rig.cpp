/*
 * Runs web pages in a real WebKit shell while a table of prepared answers stands in for the
 * application core. A page's command reaches the shell's command handler, which passes it to the
 * fixture core; the core records it, then resolves it, rejects it or parks its reply until a test
 * releases it. The rig has to be created first, since that starts the shell, and answers should be
 * set before a window opens, because a command that finds no row is rejected at once. Scripts and
 * events from the test go the other way, into a window chosen by its label.
 */
#include "support/page_rig.h"

#include "app/app_config.h"
#include "shell/embedded_assets.h"
#include "windows/window_catalogue.h"

#include <algorithm>

#include <webkit2/webkit2.h>

#include <fmt/format.h>

namespace ky::test {

namespace {

// Runs each task at once on the posting thread.
class InlineExecutor final : public Executor {
public:
    // The task has finished by the time post() returns, so a caller must not hold anything the
    // task needs to take.
    void post(std::function<void()> task) override { task(); }
};

}

void answer_page_start_up(FixtureCore& core, nlohmann::json settings, nlohmann::json snapshot)
{
    core.reply("build_features", { { "online", false }, { "updater", true }, { "parse", true }, { "meterAnchor", true }, { "meterAnchorDefault", "top" } });
    core.reply("is_capture_suspended", false);
    core.reply("get_app_version", "1.0.0");
    core.reply("get_settings", std::move(settings));
    core.reply("get_dps_snapshot", std::move(snapshot));
    // A null here is still a successful answer: the page's call resolves with null, whereas
    // removing the row would make it reject.
    core.reply("get_aion2_window_title", nullptr);
    core.reply("get_capture_status", nullptr);
    core.reply("get_available_devices", nlohmann::json::array());
    core.reply("get_fight_history", nlohmann::json::array());
    core.reply("default_screenshot_folder", "/tmp");
    core.reply("debug_status", { { "isAdmin", true } });
}

// Replaces the whole row, so the last of reply(), fail() and hold() for a name decides later
// calls. Calls already parked are untouched and still need a release.
void FixtureCore::reply(std::string const& name, nlohmann::json value) { m_rows[name] = Row { Row::Kind::Reply, std::move(value), {} }; }

void FixtureCore::fail(std::string const& name, std::string error_text) { m_rows[name] = Row { Row::Kind::Error, nullptr, std::move(error_text) }; }

void FixtureCore::hold(std::string const& name) { m_rows[name] = Row { Row::Kind::Hold, nullptr, {} }; }

bool FixtureCore::release(std::string const& name, nlohmann::json const& value)
{
    // handle() appends at the back, so the first match from the front is the oldest call of that
    // name, even with other names parked in between.
    auto found = std::find_if(m_held.begin(), m_held.end(), [&](Held const& held) { return held.name == name; });
    if (found == m_held.end())
        return false;
    found->reply.resolve(value);
    m_held.erase(found);
    return true;
}

bool FixtureCore::release_error(std::string const& name, std::string const& error_text)
{
    auto found = std::find_if(m_held.begin(), m_held.end(), [&](Held const& held) { return held.name == name; });
    if (found == m_held.end())
        return false;
    found->reply.reject(error_text);
    m_held.erase(found);
    return true;
}

std::size_t FixtureCore::held(std::string const& name) const
{
    return static_cast<std::size_t>(std::count_if(m_held.begin(), m_held.end(), [&](Held const& held) { return held.name == name; }));
}

std::vector<std::string> FixtureCore::names(std::string const& label) const
{
    std::vector<std::string> names;
    for (auto const& call : m_calls) {
        if (call.label == label)
            names.push_back(call.name);
    }
    return names;
}

shell::Handled FixtureCore::handle(shell::CommandCall& call)
{
    // Recorded before the lookup, so calls() and names() also show commands that were rejected or
    // are still held.
    m_calls.push_back({ call.label, call.name, call.args });
    auto row = m_rows.find(call.name);
    if (row == m_rows.end()) {
        call.reply.reject(fmt::format("{} is not built yet", call.name));
        return shell::Handled::Yes;
    }
    switch (row->second.kind) {
    case Row::Kind::Reply:
        call.reply.resolve(row->second.value);
        break;
    case Row::Kind::Error:
        call.reply.reject(row->second.error_text);
        break;
    case Row::Kind::Hold:
        // The reply moves into the queue, so nothing answers the page yet; the call still counts
        // as handled below.
        m_held.push_back({ call.name, std::move(call.reply) });
        break;
    }
    return shell::Handled::Yes;
}

Result<std::unique_ptr<PageRig>> PageRig::create(std::optional<std::string> asset_origin)
{
    // The constructor is private, which rules out std::make_unique. The rig lives on the heap, so
    // the `self` pointer kept by the callbacks stays good when the unique_ptr is moved to the
    // caller.
    std::unique_ptr<PageRig> rig(new PageRig());
    shell::gtk::GtkShellOptions options;
    options.developer_tools = true;
    PageRig* self = rig.get();
    options.launch_link = [self](std::string const& url) -> Result<void> {
        self->m_links.push_back(url);
        return {};
    };
    rig->m_shell = std::make_unique<shell::gtk::GtkShell>(std::move(options));
    // One origin feeds both the policy and the start-up script, so the host the pages are told to
    // use is the one the policy names.
    std::string const origin = asset_origin ? *asset_origin : std::string(app_config::asset_cdn_origin());
    rig->m_shell->set_assets(shell::embedded_assets(), app_config::content_security_policy(shell::embedded_assets().handler_hashes, origin));
    rig->m_shell->add_initialisation_script(app_config::STARTUP_SCRIPT);
    rig->m_shell->add_initialisation_script(app_config::asset_origin_script(origin));
    rig->m_shell->set_command_handler([self](shell::CommandCall& call) { return self->m_core.handle(call); });
    if (rig->m_shell->begin({}).has_value())
        return Error("the page rig's shell handed over to another process");
    rig->m_control = std::make_unique<shell::testing::TestControl>(*rig->m_shell);
    return rig;
}

PageRig::~PageRig()
{
    // The control was built on a reference to the shell, so it goes first. Resetting the shell
    // here also ends it before the plugin executor, which as the last member would otherwise be
    // destroyed ahead of it.
    m_control.reset();
    m_shell.reset();
}

Result<void> PageRig::open_main() { return m_shell->create_window(app_config::main_window_spec()); }

Result<void> PageRig::open_tool(std::string const& label)
{
    // Fight stays the kind only for labels such as "details-7"; plain "details" matches its own
    // branch, and "main" ends in the error.
    windows::ToolWindow kind = windows::ToolWindow::Fight;
    if (label == "settings")
        kind = windows::ToolWindow::Settings;
    else if (label == "details")
        kind = windows::ToolWindow::Details;
    else if (label == "history")
        kind = windows::ToolWindow::History;
    else if (!label.starts_with("details-"))
        return Error(fmt::format("not a tool window: {}", label));
    return m_shell->create_window(windows::tool_window_spec(kind, label, shell::Rect { 40, 40, 760, 600 }));
}

void PageRig::serve_plugins(plugins::FolderLookup folders)
{
    // Made once and kept, so a second call does not destroy the executor that an earlier server
    // was given.
    if (!m_plugin_executor)
        m_plugin_executor = std::make_unique<InlineExecutor>();
    auto server = plugins::PluginFileServer::create(*m_plugin_executor, std::move(folders));
    m_shell->set_plugin_scheme_handler([server](shell::SchemeRequest request, shell::SchemeResponder responder) { server->serve(std::move(request), std::move(responder)); });
}

Result<void> PageRig::open(shell::WindowSpec spec) { return m_shell->create_window(std::move(spec)); }

Result<std::string> PageRig::evaluate(std::string const& label, std::string const& body) { return m_control->evaluate(label, body); }

bool PageRig::wait_for(std::string const& label, std::string const& condition, int timeout_ms)
{
    return m_control->pump_until(
        [&] {
            // `!!` turns any result into a boolean, so a found element gives the text "true". The
            // condition sits inside parentheses and must be a single expression without a
            // semicolon. A failed evaluation counts as not yet true, so a mistyped condition shows
            // up only as a timeout.
            auto value = m_control->evaluate(label, "return !!(" + condition + ");", 2000);
            return value && *value == "true";
        },
        timeout_ms);
}

void PageRig::send_event(std::string const& label, std::string const& event, nlohmann::json const& payload) { m_control->send_event(label, event, payload); }

void PageRig::run_as_own_script(std::string const& label, std::string const& body)
{
    WebKitWebView* view = m_shell->webview(label);
    if (!view)
        return;
    std::string source = std::string(shell::ASSET_ORIGIN) + "/page-rig.js";
    // The null world name selects the page's own script world, and the source address puts the
    // script under the page's origin. With no callback, the result and any failure to start are
    // dropped here.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, source.c_str(), nullptr, nullptr, nullptr);
}

}

#pragma once

#include "base/executor.h"
#include "base/result.h"
#include "plugins/host/plugin_file_server.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "shell/shell.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ky::test {

// A stand-in for the application core behind the pages: each command answers
// from a table by name (a reply, or an error text), or is held so that a test
// can answer it later and stage a race; every call is recorded. A command
// without a row rejects "<name> is not built yet", as the core does for a
// command whose body is not built. UI thread only.
class FixtureCore {
public:
    struct Call {
        std::string label;
        std::string name;
        nlohmann::json args;
    };

    void reply(std::string const& name, nlohmann::json value);
    void fail(std::string const& name, std::string error_text);
    // Calls of `name` wait until release() answers them, oldest first.
    void hold(std::string const& name);
    // Answers the oldest held call of `name`; false when none is held.
    bool release(std::string const& name, nlohmann::json const& value);
    bool release_error(std::string const& name, std::string const& error_text);
    std::size_t held(std::string const& name) const;

    std::vector<Call> const& calls() const { return m_calls; }
    // The names of the commands one window called, in calling order.
    std::vector<std::string> names(std::string const& label) const;

    shell::Handled handle(shell::CommandCall& call);

private:
    struct Row {
        enum class Kind : std::uint8_t {
            Reply,
            Error,
            Hold,
        } kind;
        nlohmann::json value;
        std::string error_text;
    };
    struct Held {
        std::string name;
        shell::Reply reply;
    };

    std::map<std::string, Row> m_rows;
    std::deque<Held> m_held;
    std::vector<Call> m_calls;
};

// What every page asks the core at start, answered so that nothing waits: the build's
// features (offline, with the meter anchor at the top), capture running, version 1.0.0,
// `settings`, `snapshot` for the meter, no game window or capture status, no devices, an
// empty fight history, "/tmp" for screenshots and the capture right held. A test answers
// its own commands after it, and may answer any of these again.
void answer_page_start_up(FixtureCore& core, nlohmann::json settings = nlohmann::json::object(), nlohmann::json snapshot = nullptr);

// A page script body answering the selectors of the meter's own parts (header, logo, title,
// boss band, rows, menus, footer and its buttons, resize handle) that the page draws: a tool
// window's view shows none of them.
inline constexpr char const* DRAWN_METER_PARTS = R"JS(
    const parts = ['.header', '.logo', '.bossName', '.headerBtn', '.bossHp', '.meter > .list', '.menus', '.footer', '.targetModeBtn', '.sortBtn', '.resizeHandle', '.productSiteBtn'];
    const drawn = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
    return parts.filter((selector) => Array.from(document.querySelectorAll(selector)).some(drawn));
)JS";

// The pages of web/ in the real engine, as the program serves them: the
// GtkShell with the embedded assets, the program's policy and start-up script,
// with the fixture core behind the command channel. Events go in through the
// shell's test channel. It needs a display (test::VirtualDisplay); the test's
// thread becomes the UI thread.
class PageRig {
public:
    // With an asset origin, the pages' policy and start-up script name it as
    // the icon host in place of the built one (a loopback server).
    static Result<std::unique_ptr<PageRig>> create(std::optional<std::string> asset_origin = std::nullopt);
    ~PageRig();
    PageRig(PageRig const&) = delete;
    PageRig& operator=(PageRig const&) = delete;

    FixtureCore& core() { return m_core; }
    shell::gtk::GtkShell& shell() { return *m_shell; }
    shell::testing::TestControl& control() { return *m_control; }
    // The links the pages asked the desktop to open.
    std::vector<std::string> const& links() const { return m_links; }

    // The meter window "main" as the program creates it.
    Result<void> open_main();
    // A tool window ("settings", "details", "details-<id>", "history") as the
    // program builds it, with its view's start-up script.
    Result<void> open_tool(std::string const& label);
    Result<void> open(shell::WindowSpec spec);

    // Serves the `kyplugin` scheme through the program's own plugin file
    // server, with the plugins' folders from `folders` (a fixture's); without
    // it every plugin request is the shell's 404. Requests are answered on the
    // UI thread as they come.
    void serve_plugins(plugins::FolderLookup folders);

    // Runs `body` as an async function in the window's page; the JSON text of its result.
    Result<std::string> evaluate(std::string const& label, std::string const& body);
    // Pumps until `condition` (a script expression) is true in the window.
    bool wait_for(std::string const& label, std::string const& condition, int timeout_ms = 20000);
    void send_event(std::string const& label, std::string const& event, nlohmann::json const& payload);
    // Starts `body` (an async function body) in the window's page as a script
    // of the page's own origin, so the page sees its uncaught errors in full
    // (an error of another origin reaches it as "Script error."). Answers at once.
    void run_as_own_script(std::string const& label, std::string const& body);

private:
    PageRig() = default;

    FixtureCore m_core;
    std::vector<std::string> m_links;
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    std::unique_ptr<shell::testing::TestControl> m_control;
    std::unique_ptr<Executor> m_plugin_executor;
};

}

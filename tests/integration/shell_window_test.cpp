// The window shell in the real engine: pages under Xvfb with a window manager,
// driven through the shell's test channel.
#include "base/parse_integer.h"
#include "platform/unique_fd.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/control_server.h"
#include "shell/gtk/testing/test_control.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The nested #if keeps a preprocessor without __has_feature
// from parsing a call it does not know.
#define KY_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro. A compiler that satisfies both tests defines the
// same name with the same value twice, which the language allows.
#define KY_ADDRESS_SANITIZER 1
#endif
#if KY_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ky::shell {
namespace {

using gtk::GtkShell;
using testing::TestControl;

// The shell gets this policy together with the page assets. Pages may frame the kyplugin scheme
// only, and with no 'unsafe-inline' for scripts an inline script block on a page does not run.
const ContentSecurityPolicy TEST_POLICY {
    { "default-src", "'self'" },
    // Named as well as 'self', so that our page loaded inside a sandboxed plugin
    // frame (an opaque origin) still runs its script: the strongest attack.
    { "script-src", "'self' ky://localhost" },
    { "style-src", "'self' 'unsafe-inline'" },
    { "img-src", "'self' data:" },
    { "frame-src", "kyplugin://localhost" },
    { "object-src", "'none'" },
};

// The plugin frame's policy confines it to its own folder.
const char* PLUGIN_POLICY = "default-src 'none'; script-src kyplugin://localhost/attack/; style-src 'unsafe-inline'; frame-src ky://localhost";

// The bytes the process's heap hands out now (the sanitizer's count in a sanitizer
// build, whose allocator replaces the C library's).
std::size_t heap_in_use()
{
#if KY_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc counts blocks taken from its arenas in uordblks and those mapped one by one in hblkhd.
    // Large texts can land in either, so leaving out one of the two would hide part of the growth.
    struct mallinfo2 const info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Clock ticks since the machine started, as /proc/<pid>/stat counts a process's start.
long long ticks_since_boot()
{
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    // At 100 ticks a second, 1234.5 seconds become 123450 ticks. The cast rounds down, so a
    // process that starts right after this call is not taken for an older one.
    return static_cast<long long>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// The environment of each web process of this process that started at `since` ticks or
// later, one "NAME=value" entry each.
std::vector<std::vector<std::string>> web_process_environments(long long since)
{
    std::vector<std::vector<std::string>> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto const name = entry.path().filename().string();
        // Only the directories of /proc whose name is all digits belong to processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The process may end between the listing and this open. The text is then empty, has no
        // ')' and the entry is skipped below.
        std::ifstream stat_file(entry.path() / "stat");
        std::string const stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
        // The name stands in parentheses and may itself hold spaces or ')', so the last ')' is the
        // one that ends it. The kernel cuts names to 15 characters, which is why the searched name
        // lacks its final 's'.
        auto const close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos)
            continue;
        // After the name: the state, the parent's pid, and the start time 19 fields later.
        std::istringstream fields(stat.substr(close + 2));
        // Skipping ") " makes values[0] the state, values[1] the parent's pid and values[19] the
        // start time, which is field 22 of the whole line.
        std::vector<std::string> const values { std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>() };
        // The size test comes first because the two conversions index up to 19. The parent test
        // leaves out web processes of other programs on the machine.
        if (values.size() < 20 || std::stoll(values[1]) != ::getpid() || std::stoll(values[19]) < since)
            continue;
        // This file shows the environment the process was started with, its entries ended by NUL
        // bytes, so later changes in the parent do not appear in it.
        std::ifstream environ_file(entry.path() / "environ");
        std::vector<std::string> variables;
        std::string variable;
        while (std::getline(environ_file, variable, '\0'))
            variables.push_back(variable);
        found.push_back(std::move(variables));
    }
    return found;
}

// A command as the handler saw it, copied out so that it stays readable after the call itself is
// gone.
struct ShellCall {
    std::string label;
    std::string name;
};

// Gives each test a fresh shell on a display shared by the suite. The test's own thread runs the
// shell's loop by pumping m_control, so nothing that depends on the loop moves while a test merely
// waits. The handlers note what reaches them in the vectors below, and tests compare those with
// what the pages report.
class ShellWindowTest : public ::testing::Test {
protected:
    // A display that fails to start is not reported here but by the ready() check in SetUp, so
    // each test names the reason.
    static void SetUpTestSuite() { s_display = std::make_unique<test::VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, while TearDown still runs.
        // That is harmless there: resetting empty pointers does nothing.
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        start_shell();
    }

    // Sets everything on the shell before begin(). Apart from SetUp, a test can call it again for
    // a second shell in the same process, after resetting m_control and then m_shell.
    void start_shell()
    {
        gtk::GtkShellOptions options;
        options.developer_tools = true;
        // Notes the link instead of opening a browser. It reports success, so a page's openUrl
        // call resolves with null.
        options.launch_link = [this](const std::string& url) -> Result<void> {
            m_links.push_back(url);
            return {};
        };
        m_shell = std::make_unique<GtkShell>(std::move(options));
        m_shell->set_assets(testing::test_page_assets(), TEST_POLICY);
        m_shell->add_initialisation_script("window.__TEST_GLOBAL__ = true;");
        m_shell->set_command_handler([this](CommandCall& call) { return handle(call); });
        m_shell->set_plugin_scheme_handler([this](SchemeRequest request, SchemeResponder responder) { serve_plugin(std::move(request), std::move(responder)); });
        ASSERT_FALSE(m_shell->begin({}).has_value());
        // The control works on the shell it is given by reference, so it is made after the shell
        // and has to go before it.
        m_control = std::make_unique<TestControl>(*m_shell);
    }

    void TearDown() override
    {
        // Threads may still hold replies and responders of the shell, so they are joined before it
        // goes. Destroying a thread object that was not joined would end the whole program.
        for (auto& thread : m_threads)
            thread.join();
        m_control.reset();
        m_shell.reset();
    }

    // Stands in for the program's commands. Returning No makes the shell reject the page's call
    // with "Command ... not found"; Yes means the reply is taken care of, now or later.
    Handled handle(CommandCall& call)
    {
        // Noted before any name is looked at, so a call with an unknown name counts too. The tests
        // that expect no command to get through rely on that.
        m_calls.push_back({ call.label, call.name });
        if (call.name == "echo") {
            // The label comes from the shell's side of the call, not from the page's arguments, so
            // the answer shows which window the shell holds the call to be from.
            call.reply.resolve({ { "label", call.label }, { "args", call.args } });
            return Handled::Yes;
        }
        if (call.name == "fail") {
            call.reply.reject("the command failed on purpose");
            return Handled::Yes;
        }
        if (call.name == "hold") {
            // Moving the reply out keeps it open after this function returns. The page's promise
            // stays pending until a test resolves the stored reply.
            m_held.push_back(std::move(call.reply));
            return Handled::Yes;
        }
        if (call.name == "clicked") {
            // The order of the labels tells which window received each click in turn.
            m_clicks.push_back(call.label);
            call.reply.resolve(nullptr);
            return Handled::Yes;
        }
        return Handled::No;
    }

    // Answers from a thread of its own, as the plugin host does.
    void serve_plugin(SchemeRequest request, SchemeResponder responder)
    {
        // The lambda owns the request and the responder, since the caller's copies are gone when
        // the thread runs. It is mutable because the captured responder is used to answer.
        m_threads.emplace_back([request = std::move(request), responder = std::move(responder)]() mutable {
            const Asset* asset = nullptr;
            for (const auto& candidate : testing::test_page_assets().assets) {
                // Plugin files are kept among the test assets under /plugin: a request for
                // /attack/frame.html is answered with the asset /plugin/attack/frame.html.
                if (candidate.path == "/plugin" + request.path)
                    asset = &candidate;
            }
            // Starts out as a 404 that already carries the plugin policy. A found asset replaces
            // status, type and body but not the headers, so both kinds of answer are confined.
            SchemeResponse response { .status = 404, .content_type = "text/plain", .headers = { { "Content-Security-Policy", PLUGIN_POLICY } }, .body = {} };
            if (asset) {
                response.status = 200;
                response.content_type = std::string(asset->content_type);
                response.body.assign(asset->bytes.begin(), asset->bytes.end());
            }
            responder.respond(std::move(response));
        });
    }

    // Fills in label and address over whatever the given spec holds. It does not wait for the
    // page, so callers follow it with wait_for.
    void open_page(const std::string& label, const std::string& page, WindowSpec spec = {})
    {
        spec.label = label;
        spec.url = asset_url(page);
        // Without a title of its own the window is named by its label; the first test reads "main"
        // back as the title.
        if (spec.title.empty())
            spec.title = label;
        ASSERT_TRUE(m_shell->create_window(std::move(spec)));
    }

    // Pumps the loop and asks the page again and again until the condition holds. The assertion
    // leaves only this helper, so after a timeout the calling test goes on with the failure
    // recorded.
    void wait_for(const std::string& label, const std::string& condition, int timeout_ms = 20000)
    {
        bool met = m_control->pump_until(
            [&] {
                // The double negation turns an object into a plain boolean: "window.__app" is sent
                // as "return !!(window.__app);" and answers "true" once it is set. An evaluation
                // that fails, say because the page is not there yet, counts as not met.
                auto value = m_control->evaluate(label, "return !!(" + condition + ");", 2000);
                return value && *value == "true";
            },
            timeout_ms);
        ASSERT_TRUE(met) << "in " << label << ": " << condition;
    }

    // The answer is JSON text, so a string comes back with its quotes, as in "\"main\"". A failed
    // evaluation is recorded as a failure and gives an empty text, letting the test go on.
    std::string evaluate(const std::string& label, const std::string& body)
    {
        auto value = m_control->evaluate(label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    static inline std::unique_ptr<test::VirtualDisplay> s_display;
    std::unique_ptr<GtkShell> m_shell;
    // Declared after m_shell, so that it would also be destroyed first when the members go.
    std::unique_ptr<TestControl> m_control;
    std::vector<ShellCall> m_calls;
    // Replies of "hold" commands that no one has answered yet.
    std::vector<Reply> m_held;
    std::vector<std::string> m_clicks;
    std::vector<std::string> m_links;
    // Plugin answers and late replies run on these; TearDown joins them.
    std::vector<std::thread> m_threads;
};

TEST_F(ShellWindowTest, page_invokes_commands_hears_events_and_runs_its_startup_script)
{
    open_page("main", "index.html", WindowSpec { .startup_script = "window.__TEST_STARTUP__ = 'main-startup';" });
    wait_for("main", "window.__app");

    EXPECT_EQ(evaluate("main", "return [window.__app.startup, window.__app.global, kyShell.window.label];"), R"(["main-startup",true,"main"])");
    // Both sides are parsed so that key order and spacing do not matter. The quote inside the text
    // checks that the arguments survive the way to the shell and back.
    EXPECT_EQ(nlohmann::json::parse(evaluate("main", "return await kyShell.invoke('echo', { value: 42, text: 'a\"b' });")), nlohmann::json::parse(R"({"args":{"text":"a\"b","value":42},"label":"main"})"));
    EXPECT_EQ(evaluate("main", "try { await kyShell.invoke('fail'); return 'resolved'; } catch (error) { return error; }"), R"("the command failed on purpose")");
    // The handler returned No for this name, and the page sees that as a rejection.
    EXPECT_EQ(evaluate("main", "try { await kyShell.invoke('no_such_command', {}); return 'resolved'; } catch (error) { return error; }"), R"("Command no_such_command not found")");
    EXPECT_EQ(evaluate("main", "return [await kyShell.window.isVisible(), await kyShell.window.title()];"), R"([true,"main"])");

    // Events to the label and to every window, in order; the payload is data, not script.
    m_control->send_event("main", "test-event", { { "n", 1 } });
    // The empty label addresses every window. The text mixes characters that would end a script
    // block, a string or a template if the payload were pasted into script unescaped.
    m_control->send_event("", "test-event", { { "n", 2 }, { "text", "</script>'\"`${x}" } });
    m_control->send_event("main", "other-event", { { "n", 3 } });
    wait_for("main", "window.__app.events.length >= 2");
    // Two events are already there. The extra time would let a third one show up, were
    // "other-event" handed to the listener for "test-event".
    m_control->pump_for(200);
    EXPECT_EQ(nlohmann::json::parse(evaluate("main", "return window.__app.events;")), nlohmann::json::parse(R"([{"n":1},{"n":2,"text":"</script>'\"`${x}"}])"));

    // Asynchronous replies reach the page in the order they are answered.
    evaluate("main", "window.__order = []; for (const name of ['first', 'second']) kyShell.invoke('hold', { name }).then(value => window.__order.push(value)); return true;");
    // Both replies must be in hand before the thread takes the vector, because it indexes 0 and 1.
    ASSERT_TRUE(m_control->pump_until([&] { return m_held.size() == 2; }, 10000));
    // Answers in the reverse of the calling order and from another thread, so the page's list
    // shows the order of answering and not that of asking.
    m_threads.emplace_back([replies = std::move(m_held)]() mutable {
        replies[1].resolve("second");
        replies[0].resolve("first");
    });
    m_held.clear();
    wait_for("main", "window.__order.length === 2");
    EXPECT_EQ(evaluate("main", "return window.__order;"), R"(["second","first"])");

    for (const auto& call : m_calls)
        EXPECT_EQ(call.label, "main") << call.name;
}

// An event's arguments are the shell's to free once the engine has them: the meter
// sends its rows several times a second for hours, and each kept text grew the heap.
TEST_F(ShellWindowTest, events_leave_nothing_behind_in_the_heap)
{
    open_page("main", "index.html");
    wait_for("main", "window.__app");
    constexpr int EVENTS = 48;
    constexpr std::size_t TEXT_BYTES = 256 * 1024; // 12 MB sent in all
    // Equal to 16 of the 48 texts. Keeping every text would leave about 12 MB, well above the
    // limit, while small unrelated growth stays below it.
    constexpr std::size_t KEPT_LIMIT = 4 * 1024 * 1024;
    nlohmann::json const payload { { "text", std::string(TEXT_BYTES, 'x') } };
    // One event first: the first delivery sets up what the engine keeps for good.
    m_control->send_event("main", "test-event", payload);
    wait_for("main", "window.__app.events.length === 1");
    // Taken after the payload and the first delivery, so neither counts as growth. The page's own
    // list of events lives in the web process and is not part of this heap.
    std::size_t const before = heap_in_use();
    for (int i = 0; i < EVENTS; ++i)
        m_control->send_event("main", "test-event", payload);
    // The one event sent before the measurement is in the page's list as well, hence 49 and not
    // 48.
    wait_for("main", "window.__app.events.length === " + std::to_string(EVENTS + 1));
    // The engine frees what it made of a call after the page answered: the count
    // may take a moment to come down.
    auto kept = [&] {
        std::size_t const now = heap_in_use();
        // The counts are unsigned: if the heap shrank below the starting point, a plain
        // subtraction would wrap around to a huge number.
        return now > before ? now - before : 0;
    };
    // The result is not looked at, since the expectation below measures again and prints the
    // amount.
    m_control->pump_until([&] { return kept() < KEPT_LIMIT; }, 10000);
    EXPECT_LT(kept(), KEPT_LIMIT) << "of " << EVENTS * TEXT_BYTES << " bytes sent";
}

// Whether each web process of this process that started at `since` ticks or later has
// each of `variables` ("NAME=value") in its environment.
void expect_web_processes_started_with(long long since, std::vector<std::string> const& variables)
{
    auto const environments = web_process_environments(since);
    // With no process found the loops below would check nothing and pass.
    ASSERT_FALSE(environments.empty());
    for (auto const& environment : environments) {
        // Contains compares whole entries, so a value that merely begins with the wanted one does
        // not match.
        for (auto const& variable : variables)
            EXPECT_THAT(environment, ::testing::Contains(variable));
    }
}

// The web process reads the pages' collector settings once, as it starts, from the environment
// it inherits: the meter's own, or a value the user put there before the meter started.
TEST_F(ShellWindowTest, web_processes_start_with_the_page_collector_settings)
{
    // Read before the window opens, so that the web process it brings up cannot have an earlier
    // start time.
    long long since = ticks_since_boot();
    open_page("main", "index.html");
    wait_for("main", "window.__app");
    expect_web_processes_started_with(since, { "JSC_useGenerationalGC=0", "JSC_numberOfGCMarkers=1" });

    // The first shell goes before the variable changes, because the second shell has to find the
    // user's value in the environment when it starts.
    m_control.reset();
    m_shell.reset();
    ::setenv("JSC_useGenerationalGC", "1", 1);
    // The next shell of this process sets the meter's own value again.
    struct Unset {
        // A destructor runs even when a failed assertion leaves the test early, so the user's
        // value does not leak into later tests of this process.
        ~Unset() { ::unsetenv("JSC_useGenerationalGC"); }
    } const unset;
    // Read anew because the first shell's web process may still be around. It started with the
    // value 0 and would fail the check below.
    since = ticks_since_boot();
    start_shell();
    open_page("main", "index.html");
    wait_for("main", "window.__app");
    expect_web_processes_started_with(since, { "JSC_useGenerationalGC=1", "JSC_numberOfGCMarkers=1" });
}

TEST_F(ShellWindowTest, window_events_reach_the_hook_and_a_close_can_be_cancelled)
{
    std::vector<std::string> events;
    std::vector<std::string> loads;
    // The hook holds this by reference, so changing it later changes the answer to the next close
    // request.
    bool cancel_close = true;
    m_shell->set_window_event_hook([&](const std::string& label, WindowEvent& event) {
        switch (event.kind) {
        case WindowEvent::Kind::Moved:
            events.push_back(label + " moved");
            break;
        case WindowEvent::Kind::Resized:
            events.push_back(label + " resized " + std::to_string(event.width) + "x" + std::to_string(event.height));
            break;
        case WindowEvent::Kind::CloseRequested:
            events.push_back(label + " close requested");
            // The event works both ways: the shell reads this field after the hook returns to
            // decide whether the window closes.
            event.close_cancelled = cancel_close;
            break;
        case WindowEvent::Kind::Destroyed:
            events.push_back(label + " destroyed");
            break;
        case WindowEvent::Kind::Focused:
            events.push_back(label + (event.focused ? " focused" : " unfocused"));
            break;
        }
    });
    m_shell->set_page_load_hook([&](const std::string& label, const std::string& url) { loads.push_back(label + " " + url); });
    // Searches the whole history, so neither repeated events nor others in between disturb a
    // check; the order is not tested.
    auto has = [&](const std::string& text) { return std::find(events.begin(), events.end(), text) != events.end(); };

    open_page("tool", "index.html", WindowSpec { .size = { 320, 240 }, .min_size = Size { 200, 150 } });
    wait_for("tool", "window.__app");
    ASSERT_TRUE(m_shell->focus("tool"));
    ASSERT_TRUE(m_control->pump_until([&] { return has("tool focused") && has("tool resized 320x240"); }, 10000));
    // Exactly one load is expected, with the full address of the page.
    EXPECT_EQ(loads, std::vector<std::string> { "tool ky://localhost/index.html" });

    ASSERT_TRUE(m_shell->set_position("tool", { 40, 60 }));
    ASSERT_TRUE(m_shell->set_size("tool", { 360, 280 }));
    ASSERT_TRUE(m_control->pump_until([&] { return has("tool moved") && has("tool resized 360x280"); }, 10000));
    auto size = m_shell->inner_size("tool");
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (Size { 360, 280 }));

    // Window operations from another thread are carried out on the UI thread.
    std::optional<bool> visible_from_thread;
    // The worker's calls need the UI thread, which is this one. It must be pumping while they run;
    // joining first would leave the worker waiting for a loop that no one turns.
    std::thread worker([&] {
        (void)m_shell->hide("tool"); // checked below through the query
        // A query that fails counts as visible, so it cannot pass for a hidden window.
        visible_from_thread = m_shell->is_visible("tool").value_or(true);
        m_shell->emit("test-event", { { "from", "worker" } });
    });
    ASSERT_TRUE(m_control->pump_until([&] { return visible_from_thread.has_value(); }, 10000));
    worker.join();
    EXPECT_FALSE(*visible_from_thread);
    ASSERT_TRUE(m_shell->show("tool"));
    wait_for("tool", "window.__app.events.length === 1");
    EXPECT_EQ(evaluate("tool", "return window.__app.events[0].from;"), R"("worker")");

    ASSERT_TRUE(m_shell->request_close("tool"));
    ASSERT_TRUE(m_control->pump_until([&] { return has("tool close requested"); }, 10000));
    // A close carried out despite the cancellation would need the loop to run, so it gets time to
    // show before the window is looked for.
    m_control->pump_for(100);
    EXPECT_TRUE(m_shell->window_exists("tool"));

    cancel_close = false;
    ASSERT_TRUE(m_shell->request_close("tool"));
    ASSERT_TRUE(m_control->pump_until([&] { return has("tool destroyed"); }, 10000));
    EXPECT_FALSE(m_shell->window_exists("tool"));
    // An operation on a label whose window is gone reports an error.
    EXPECT_FALSE(m_shell->show("tool"));
}

TEST_F(ShellWindowTest, calls_after_the_loop_has_ended_answer_instead_of_waiting)
{
    std::vector<RunEvent> run_events;
    m_shell->set_run_event_hook([&](RunEvent event) { run_events.push_back(event); });
    open_page("main", "index.html");
    wait_for("main", "window.__app");
    m_shell->exit(7);
    m_control->pump_for(100);
    m_shell->finish();
    // Compares the whole list, so each event must come once and in this order.
    EXPECT_EQ(run_events, (std::vector<RunEvent> { RunEvent::ExitRequested, RunEvent::Exit }));

    std::optional<std::string> error;
    std::thread late([&] {
        // No loop is left to carry the call out, so it has to come back with an error by itself.
        auto shown = m_shell->show("main");
        error = shown ? "shown" : shown.error().message();
        // Neither emit nor post gives a result here; what counts is that they return.
        m_shell->emit("test-event", nullptr);
        m_shell->post([] {});
    });
    // Joined without pumping, unlike the worker in the test above: a call that waited for the loop
    // would hang here.
    late.join();
    EXPECT_EQ(error, "the window shell has ended");
}

TEST_F(ShellWindowTest, sandboxed_plugin_frame_reaches_no_command)
{
    open_page("plugin-attack", "attack.html");
    // Two separate signs: the plugin frame has finished its attempts, and our page nested inside
    // that frame has reported what it found.
    wait_for("plugin-attack", "window.__attack && window.__attack.done && window.__attack.nested", 30000);
    // Leaves time for a command sent late to reach m_calls before it is examined.
    m_control->pump_for(500);
    std::string report = evaluate("plugin-attack", "return window.__attack.report;");
    EXPECT_NE(report.find("own-handler:threw"), std::string::npos) << report;
    EXPECT_NE(report.find("parent-shell:threw"), std::string::npos) << report;
    // Our own page loaded inside the plugin frame ran, and found no page interface.
    EXPECT_EQ(evaluate("plugin-attack", "return window.__attack.nested;"), R"("undefined")") << report;

    // The test has invoked nothing itself up to here, so every entry is a call that came from the
    // framed pages. The echo below adds an entry and therefore comes after this loop.
    for (const auto& call : m_calls)
        ADD_FAILURE() << "a command got through: " << call.name << " from " << call.label << "; frame report " << report;

    // The host page itself still reaches the channel.
    EXPECT_EQ(evaluate("plugin-attack", "return (await kyShell.invoke('echo', {})).label;"), R"("plugin-attack")");
}

TEST_F(ShellWindowTest, navigation_away_and_popups_are_refused)
{
    open_page("main", "index.html");
    wait_for("main", "window.__app");
    evaluate("main", "window.open('ky://localhost/index.html'); window.open('https://example.com/'); return true;");
    evaluate("main", "location.href = 'https://example.com/'; return true;");
    // A refused navigation gives no sign to wait for, so the test allows a fixed time in which an
    // accepted one would have changed the address.
    m_control->pump_for(1000);
    EXPECT_EQ(evaluate("main", "return location.href;"), R"("ky://localhost/index.html")");
    EXPECT_EQ(m_control->list_windows(), std::vector<std::string> { "main" });
    // Shows that the refused attempts left the page's own channel working.
    EXPECT_EQ(evaluate("main", "return (await kyShell.invoke('echo', {})).label;"), R"("main")");

    // Links meant for a browser go to the desktop; others do not leave the page.
    evaluate("main", "document.getElementById('plain').click(); document.getElementById('external').click(); return true;");
    ASSERT_TRUE(m_control->pump_until([&] { return !m_links.empty(); }, 10000));
    m_control->pump_for(300);
    // The external link alone was handed over. The extra pumping above gives a second, unwanted
    // entry the time to appear.
    EXPECT_EQ(m_links, std::vector<std::string> { "https://example.com/page" });
    EXPECT_EQ(evaluate("main", "return location.href;"), R"("ky://localhost/index.html")");
    // The refusal reaches the page as a rejection, and the launcher is not called: m_links is
    // checked again below.
    EXPECT_EQ(evaluate("main", "try { await kyShell.openUrl('file:///etc/passwd'); return 'opened'; } catch (error) { return error; }"), R"("Refused to open the link file:///etc/passwd")");
    EXPECT_EQ(evaluate("main", "return await kyShell.openUrl('mailto:someone@example.com');"), "null");
    EXPECT_EQ(m_links.back(), "mailto:someone@example.com");

    // The top frame keeps its scheme: our page cannot be swapped for a plugin page.
    evaluate("main", "location.href = 'kyplugin://localhost/attack/frame.html'; return true;");
    m_control->pump_for(1000);
    EXPECT_EQ(evaluate("main", "return location.href;"), R"("ky://localhost/index.html")");

    // A window showing a plugin page runs the plugin's attack at the top: it
    // finds no channel and cannot move itself onto our pages, which have one.
    m_calls.clear();
    ASSERT_TRUE(m_shell->create_window(WindowSpec { .label = "plugin-direct", .url = "kyplugin://localhost/attack/frame.html" }));
    // A plugin page does not set window.__app, so its loading state is watched instead.
    wait_for("plugin-direct", "document.readyState === 'complete'");
    m_control->pump_for(1500);
    // The chain of && stops at the first missing object, so an absent interface gives "undefined"
    // and does not throw.
    EXPECT_EQ(evaluate("plugin-direct", "return [location.href, typeof window.kyShell, typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kyInvoke)];"), R"(["kyplugin://localhost/attack/frame.html","undefined","undefined"])");
    for (const auto& call : m_calls)
        ADD_FAILURE() << "a command got through: " << call.name;
}

TEST_F(ShellWindowTest, windows_share_local_storage_and_the_policy_refuses_inline_scripts)
{
    open_page("one", "index.html");
    open_page("two", "index.html");
    wait_for("one", "window.__app");
    wait_for("two", "window.__app");
    evaluate("one", "localStorage.setItem('shared', 'from one'); return true;");
    EXPECT_EQ(evaluate("two", "return localStorage.getItem('shared');"), R"("from one")");
    // app.js ran from the page's origin; the inline block did not.
    EXPECT_EQ(evaluate("one", "return [typeof window.__inlineRan, typeof window.__app];"), R"(["undefined","object"])");
}

TEST_F(ShellWindowTest, local_storage_outlives_the_shell_when_it_has_a_data_folder)
{
    test::TempDir folder;
    // Two rounds with a shell each: the first stores a value, the second reads it through a new
    // shell on the same folder.
    for (const char* step : { "write", "read" }) {
        SCOPED_TRACE(step);
        // In the first round this drops the shell made by SetUp, which has no data folder; in the
        // second it ends the shell that wrote.
        m_control.reset();
        m_shell.reset();
        gtk::GtkShellOptions options;
        options.data_folder = folder.path();
        m_shell = std::make_unique<GtkShell>(std::move(options));
        m_shell->set_assets(testing::test_page_assets(), TEST_POLICY);
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<TestControl>(*m_shell);
        open_page("main", "index.html");
        wait_for("main", "window.__app");
        // Compared as text through string_view; == on two character pointers would compare
        // addresses.
        if (std::string_view(step) == "write") {
            evaluate("main", "localStorage.setItem('kept', 'across starts'); return true;");
            // Closing the page and pumping on gives the engine time to bring the value to disk
            // before the shell is taken down.
            ASSERT_TRUE(m_shell->destroy("main"));
            m_control->pump_for(500);
        } else {
            EXPECT_EQ(evaluate("main", "return localStorage.getItem('kept');"), R"("across starts")");
        }
    }
    // Kept on disk, where the next start of the program finds it.
    EXPECT_TRUE(std::filesystem::exists(folder / "webview" / "localstorage" / "ky_localhost_0.localstorage"));
}

// Asks the X server through xprop and not the shell, so it shows what the window manager made of
// the request. If xprop gives no such output, the answer is false.
bool has_above_state(std::uint64_t window)
{
    auto state = test::run_command({ "xprop", "-id", std::to_string(window), "_NET_WM_STATE" });
    return state.output.find("_NET_WM_STATE_ABOVE") != std::string::npos;
}

// The id of the window the desktop holds to be active, or 0 when xprop names none. It can be
// compared directly with native_window().
std::uint64_t shell_active_window()
{
    auto active = test::run_command({ "xprop", "-root", "_NET_ACTIVE_WINDOW" });
    // xprop writes "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1a00003".
    auto prefix = active.output.find("# 0x");
    if (prefix == std::string::npos)
        return 0;
    std::string_view digits(active.output);
    // Skips the four characters "# 0x". From the line above "1a00003" remains once the text is cut
    // at the first character that is not a hexadecimal digit, which reads as 27262979.
    digits.remove_prefix(prefix + 4);
    digits = digits.substr(0, digits.find_first_not_of("0123456789abcdefABCDEF"));
    return parse_integer<std::uint64_t>(digits, 16).value_or(0);
}

// Moves the pointer there and clicks (the server takes both in order).
void click_at(int x, int y)
{
    auto moved = test::run_command({ "xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1" });
    ASSERT_EQ(moved.exit_code, 0);
}

TEST_F(ShellWindowTest, overlay_stays_above_takes_no_focus_and_lets_clicks_through)
{
    // Covers 100 to 800 across and 100 to 600 down. The overlay at 300, 250 with 300 x 200 lies
    // wholly inside it, so a click the overlay lets through lands on this window.
    open_page("below", "index.html", WindowSpec { .title = "below", .position = Point { 100, 100 }, .size = { 700, 500 } });
    wait_for("below", "window.__app");
    ASSERT_TRUE(m_shell->focus("below"));
    ASSERT_TRUE(m_control->pump_until([&] { return m_shell->is_focused("below").value_or(false); }, 10000));
    auto below_window = m_shell->native_window("below");
    ASSERT_TRUE(below_window);

    open_page("overlay", "index.html",
        WindowSpec { .title = "overlay", .position = Point { 300, 250 }, .size = { 300, 200 }, .decorations = Decorations::Frameless, .transparent = true, .stacking = Stacking::OnTop, .taskbar = Taskbar::Skipped, .focus_on_show = FocusOnShow::Leave, .resizing = Resizing::Fixed });
    wait_for("overlay", "window.__app");
    auto overlay_window = m_shell->native_window("overlay");
    ASSERT_TRUE(overlay_window);
    // The window manager sets the state some time after the window is shown, so it is polled.
    ASSERT_TRUE(m_control->pump_until([&] { return has_above_state(*overlay_window); }, 10000));
    m_control->pump_for(300);

    // The fallbacks differ, false here and true below, so that a failed query fails the
    // expectation in both cases.
    EXPECT_TRUE(m_shell->is_focused("below").value_or(false));
    EXPECT_FALSE(m_shell->is_focused("overlay").value_or(true));
    EXPECT_EQ(shell_active_window(), *below_window);

    // Only the top-left 100 x 100 of the overlay takes clicks.
    ASSERT_TRUE(m_shell->set_clickable_areas("overlay", std::vector<Rect> { { 0, 0, 100, 100 } }));
    m_control->pump_for(200);
    // Clicks are aimed from the measured place, since the window manager has the last word on
    // where a window goes.
    auto overlay_at = m_shell->outer_position("overlay");
    ASSERT_TRUE(overlay_at);

    // 200, 150 is inside the 300 x 200 window but outside the 100 x 100 area.
    click_at(overlay_at->x + 200, overlay_at->y + 150);
    ASSERT_TRUE(m_control->pump_until([&] { return m_clicks.size() == 1; }, 10000));
    EXPECT_EQ(m_clicks[0], "below");

    // 50, 50 lies within the area, so the overlay itself gets this click.
    click_at(overlay_at->x + 50, overlay_at->y + 50);
    ASSERT_TRUE(m_control->pump_until([&] { return m_clicks.size() == 2; }, 10000));
    EXPECT_EQ(m_clicks[1], "overlay");

    // An empty list lets every click through.
    ASSERT_TRUE(m_shell->set_clickable_areas("overlay", std::vector<Rect> {}));
    m_control->pump_for(200);
    // 60, 60 was clickable under the earlier list, so this also shows that the empty list replaced
    // it.
    click_at(overlay_at->x + 60, overlay_at->y + 60);
    ASSERT_TRUE(m_control->pump_until([&] { return m_clicks.size() == 3; }, 10000));
    EXPECT_EQ(m_clicks[2], "below");

    // Shown again on top, it still leaves the focus where it is.
    ASSERT_TRUE(m_shell->focus("below"));
    ASSERT_TRUE(m_control->pump_until([&] { return m_shell->is_focused("below").value_or(false); }, 10000));
    ASSERT_TRUE(m_shell->hide("overlay"));
    m_control->pump_for(200);
    ASSERT_TRUE(m_shell->show_without_activation("overlay"));
    ASSERT_TRUE(m_control->pump_until([&] { return m_shell->is_visible("overlay").value_or(false); }, 10000));
    m_control->pump_for(300);
    EXPECT_TRUE(m_shell->is_focused("below").value_or(false));
    EXPECT_EQ(shell_active_window(), *below_window);
    // A window manager may drop the state of a window that is hidden, so it is checked again after
    // the overlay's return.
    EXPECT_TRUE(has_above_state(*overlay_window));
}

// Sends real pointer input through the X server. A failed assertion ends only this helper; the
// test goes on with the failure recorded.
void shell_xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv { "xdotool" };
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(test::run_command(argv).exit_code, 0);
}

TEST_F(ShellWindowTest, a_fixed_frameless_window_keeps_the_size_asked_of_it)
{
    WindowSpec spec { .title = "bar", .position = Point { 100, 100 }, .size = { 960, 72 }, .decorations = Decorations::Frameless, .resizing = Resizing::Fixed };
    open_page("bar", "index.html", spec);
    wait_for("bar", "window.__app");
    // Polls because a new size takes effect later. A failed query yields a default Size, which
    // does not match the wanted one.
    auto has_size = [&](Size wanted) {
        return m_control->pump_until([&] { return m_shell->inner_size("bar").value_or(Size {}) == wanted; }, 10000);
    };
    EXPECT_TRUE(has_size({ 960, 72 })) << "below the page's natural height; size " << m_shell->inner_size("bar")->width << "x" << m_shell->inner_size("bar")->height;
    // Narrower than the first size and slightly taller, so the window has to follow in both
    // directions although the user cannot resize it.
    ASSERT_TRUE(m_shell->set_physical_size("bar", { 224, 76 }));
    EXPECT_TRUE(has_size({ 224, 76 })) << "sized again by the core";
}

TEST_F(ShellWindowTest, frameless_windows_move_and_resize_by_drags)
{
    WindowSpec spec;
    spec.position = Point { 200, 200 };
    spec.size = { 300, 200 };
    spec.min_size = Size { 120, 80 };
    spec.decorations = Decorations::Frameless;
    open_page("pin", "index.html", spec);
    wait_for("pin", "window.__app");
    // Gives the window manager time to place the window; all pointer positions below are counted
    // from the place read next.
    m_control->pump_for(200);
    auto start = m_shell->outer_position("pin");
    ASSERT_TRUE(start);

    // Pressing within the border band of the bottom-right corner resizes.
    shell_xdotool({ "mousemove", std::to_string(start->x + 298), std::to_string(start->y + 198), "mousedown", "1" });
    // The loop has to run between press, motion and release, or the shell would not have begun the
    // drag when the pointer moves.
    m_control->pump_for(300);
    // The pointer travels 100 right and 50 down, which aims at 400 x 250. The check below asks for
    // more than 380 x 230 and so leaves some slack.
    shell_xdotool({ "mousemove", std::to_string(start->x + 398), std::to_string(start->y + 248) });
    m_control->pump_for(300);
    shell_xdotool({ "mouseup", "1" });
    ASSERT_TRUE(m_control->pump_until(
        [&] {
            auto size = m_shell->inner_size("pin");
            return size && size->width > 380 && size->height > 230;
        },
        10000))
        << "size " << m_shell->inner_size("pin")->width << "x" << m_shell->inner_size("pin")->height;

    // A move drag started by the core follows the pointer while the button is held.
    shell_xdotool({ "mousemove", std::to_string(start->x + 100), std::to_string(start->y + 100), "mousedown", "1" });
    m_control->pump_for(300);
    // Called while the button is held, since the drag lasts until its release.
    ASSERT_TRUE(m_shell->start_move_drag("pin"));
    m_control->pump_for(300);
    shell_xdotool({ "mousemove", std::to_string(start->x + 160), std::to_string(start->y + 140) });
    m_control->pump_for(200);
    // Together the two motions make 100 right and 50 down from the press; the check below asks for
    // more than 80 and 30.
    shell_xdotool({ "mousemove", std::to_string(start->x + 200), std::to_string(start->y + 150) });
    m_control->pump_for(300);
    shell_xdotool({ "mouseup", "1" });
    ASSERT_TRUE(m_control->pump_until(
        [&] {
            auto now = m_shell->outer_position("pin");
            return now && now->x > start->x + 80 && now->y > start->y + 30;
        },
        10000))
        << "position " << m_shell->outer_position("pin")->x << "," << m_shell->outer_position("pin")->y;

    // The queries a window's placement needs.
    auto monitors = m_shell->monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].geometry, (Rect { 0, 0, 1280, 800 }));
    EXPECT_EQ(monitors[0].scale_factor, 1);
    auto current = m_shell->current_monitor("pin");
    // Two layers: the query itself succeeded, and it found a monitor for the window.
    ASSERT_TRUE(current && current->has_value());
    EXPECT_EQ((*current)->geometry, monitors[0].geometry);
    EXPECT_EQ(m_shell->scale_factor("pin").value_or(0), 1);
    ASSERT_TRUE(m_shell->minimize("pin"));
    EXPECT_TRUE(m_control->pump_until([&] { return m_shell->is_minimized("pin").value_or(false); }, 10000));
}

TEST_F(ShellWindowTest, a_window_the_user_cannot_resize_takes_the_sizes_it_is_given)
{
    open_page("fixed", "index.html", WindowSpec { .size = { 100, 34 }, .decorations = Decorations::Frameless, .resizing = Resizing::Fixed });
    wait_for("fixed", "window.__app");
    // Waits for the size to take effect and tells whether it did, so that a failure message can
    // print the size the window really has.
    auto sized = [&](Size wanted) {
        return m_control->pump_until([&] { return m_shell->inner_size("fixed").value_or(Size {}) == wanted; }, 10000);
    };
    auto size_text = [&] {
        auto size = m_shell->inner_size("fixed").value_or(Size {});
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    };
    EXPECT_TRUE(sized({ 100, 34 })) << size_text();
    ASSERT_TRUE(m_shell->set_size("fixed", { 224, 76 }));
    EXPECT_TRUE(sized({ 224, 76 })) << "larger: " << size_text();
    // Below the size the window was created with, so neither that size nor the larger one in
    // between may act as a lower limit.
    ASSERT_TRUE(m_shell->set_physical_size("fixed", { 60, 20 }));
    EXPECT_TRUE(sized({ 60, 20 })) << "smaller, in physical pixels: " << size_text();
    // Sets place and size in one call; only the size is checked here.
    ASSERT_TRUE(m_shell->set_physical_rect("fixed", { 50, 60 }, { 90, 30 }));
    EXPECT_TRUE(sized({ 90, 30 })) << "with a place: " << size_text();
}

TEST_F(ShellWindowTest, tray_icon_is_created_and_replaced)
{
    EXPECT_FALSE(m_shell->tray_present());
    ASSERT_TRUE(m_shell->set_tray({ .id = "meter-tray", .icon_path = "utilities-terminal", .tooltip = "Meter", .menu = { { "show", "Show" }, TrayMenuItem::separator(), { "quit", "Quit" } } }));
    EXPECT_TRUE(m_shell->tray_present());
    ASSERT_TRUE(m_shell->set_tray_menu("meter-tray", { { "quit", "Quit" } }));
    // A menu for an id that is not the tray's own is refused.
    EXPECT_FALSE(m_shell->set_tray_menu("another-tray", { { "quit", "Quit" } }));
    // The same id a second time replaces the icon and its menu; the tray stays present.
    ASSERT_TRUE(m_shell->set_tray({ .id = "meter-tray", .icon_path = "utilities-terminal", .tooltip = "Meter", .menu = { { "quit", "Quit" } } }));
    m_control->pump_for(200);
    EXPECT_TRUE(m_shell->tray_present());
    // Present means that the shell has a tray icon, shown that a desktop host displays it. The two
    // differ here.
    EXPECT_FALSE(m_shell->tray_shown()) << "no tray host runs on this desktop";
}

TEST_F(ShellWindowTest, snapshot_is_a_png_of_the_page)
{
    open_page("snap", "index.html", WindowSpec { .size = { 400, 300 } });
    wait_for("snap", "window.__app && document.readyState === 'complete'");
    // A loaded page is not necessarily painted yet, so the snapshot waits a little.
    m_control->pump_for(500);
    auto png = m_control->snapshot_png("snap");
    ASSERT_TRUE(png) << png.error().message();
    // Needed before the next line, which reads bytes 1 to 3 of the data: the letters of the PNG
    // signature behind its first byte.
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
    auto summary = testing::summarize_png(*png);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->width, 400);
    EXPECT_EQ(summary->height, 300);
    int background = summary->count_near(200, 30, 60);
    int box = summary->count_near(20, 160, 90);
    // More than 60000 of the 120000 pixels must be near the background colour.
    EXPECT_GT(background, summary->width * summary->height / 2);
    // Half of a 120 x 60 box is 3600 pixels.
    EXPECT_GT(box, 120 * 60 / 2);
}

// A client of the control socket: sends each request and collects the answers.
std::vector<nlohmann::json> talk_to(const std::filesystem::path& socket_path, const std::vector<nlohmann::json>& requests)
{
    std::vector<nlohmann::json> answers;
    // The wrapper closes the socket on every way out of the function.
    platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int fd = socket.get();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte less than the field is copied, so the path stays
    // terminated.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    // No connection gives an empty list, which the caller notices by its length.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return answers;
    std::string pending;
    for (const auto& request : requests) {
        // One request per line. dump() without indentation escapes line breaks inside strings, so
        // the added one is the only one.
        std::string line = request.dump() + "\n";
        // MSG_NOSIGNAL makes a closed connection an error of this call, where otherwise a signal
        // would end the test program.
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            break;
        char c = 0;
        std::string reply;
        // Reads byte by byte up to the line break and so takes nothing beyond this answer. The
        // next request goes out only after it.
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
            reply.push_back(c);
        // With exceptions off, a broken answer becomes a discarded value. A throw on the client's
        // thread would end the program.
        answers.push_back(nlohmann::json::parse(reply, nullptr, false));
    }
    return answers;
}

TEST_F(ShellWindowTest, the_control_socket_drives_pages_from_outside)
{
    test::TempDir folder;
    auto server = testing::ControlServer::start(*m_shell, folder / "control.sock");
    ASSERT_TRUE(server) << server.error().message();
    open_page("main", "index.html");
    wait_for("main", "window.__app");

    std::vector<nlohmann::json> answers;
    bool done = false;
    // The client blocks on each answer, and the server answers only while this thread pumps the
    // shell, so the client needs a thread of its own.
    std::thread client([&] {
        answers = talk_to(folder / "control.sock",
            {
                { { "op", "windows" } },
                { { "op", "eval" }, { "label", "main" }, { "script", "return { label: kyShell.window.label, sum: 1 + 2 };" } },
                { { "op", "emit" }, { "label", "main" }, { "event", "test-event" }, { "payload", { { "via", "socket" } } } },
                { { "op", "eval" }, { "label", "main" }, { "script", "await new Promise(r => setTimeout(r, 200)); return window.__app.events;" } },
                { { "op", "snapshot" }, { "label", "main" } },
                { { "op", "eval" }, { "label", "nowhere" }, { "script", "return 1;" } },
                { { "op", "launch" } },
            });
        done = true;
    });
    bool finished = m_control->pump_until([&] { return done; }, 30000);
    // Joined before the assertion, because leaving the test with a thread not joined would end the
    // program. It also makes the answers safe to read here.
    client.join();
    ASSERT_TRUE(finished);
    // Fatal, because the checks below index up to 6.
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[0], nlohmann::json::parse(R"({"ok":true,"result":["main"]})"));
    EXPECT_EQ(answers[1], nlohmann::json::parse(R"({"ok":true,"result":{"label":"main","sum":3}})"));
    EXPECT_EQ(answers[2], nlohmann::json::parse(R"({"ok":true,"result":null})"));
    EXPECT_EQ(answers[3], nlohmann::json::parse(R"({"ok":true,"result":[{"via":"socket"}]})"));
    ASSERT_TRUE(answers[4]["result"].is_string());
    EXPECT_TRUE(answers[4]["result"].get<std::string>().starts_with("iVBORw0KGgo")); // "\x89PNG" in base64
    // A failed request leaves the connection open: the next one is still answered.
    EXPECT_EQ(answers[5], nlohmann::json::parse(R"({"ok":false,"error":"window not found: nowhere"})"));
    EXPECT_EQ(answers[6], nlohmann::json::parse(R"({"ok":false,"error":"unknown operation: launch"})"));
}

TEST_F(ShellWindowTest, a_second_start_hands_its_arguments_to_the_first_and_exits_0)
{
    // The pid keeps test programs running at the same time from meeting in one instance. Both
    // starts below inherit the name through the environment.
    std::string name = "ky-probe-" + std::to_string(::getpid());
    ::setenv("KY_PROBE_INSTANCE", name.c_str(), 1);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    platform::UniqueFd read_end(pipe_fds[0]);
    platform::UniqueFd write_end(pipe_fds[1]);
    pid_t first = test::spawn_program({ KY_SHELL_PROBE }, write_end.get());
    // With this copy closed, the pipe reports its end once the first program is gone, and
    // read_line returns at once without using up its timeout.
    write_end.reset();

    // Returns the text up to the line break, or what has arrived when the time or the pipe ends.
    // The timeout applies to each byte and not to the whole line.
    auto read_line = [&](int timeout_ms) {
        std::string line;
        pollfd waiting { read_end.get(), POLLIN, 0 };
        while (::poll(&waiting, 1, timeout_ms) > 0) {
            char c = 0;
            if (::read(read_end.get(), &c, 1) != 1 || c == '\n')
                break;
            line.push_back(c);
        }
        return line;
    };
    // The second start must wait for this, or it might become the first instance itself.
    ASSERT_EQ(read_line(20000), "ready");

    // The argument with a space shows that the words arrive as they were given: the first instance
    // prints them joined by '|', with "two words" in one piece.
    auto second = test::run_command({ KY_SHELL_PROBE, "--after", "two words" });
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(read_line(10000), std::string("second start: ") + KY_SHELL_PROBE + "|--after|two words");

    // If the program does not end in time, -1 remains, which WIFEXITED does not take for a normal
    // exit.
    int status = -1;
    // waitpid gives 0 while the program still runs; 500 rounds of 20 ms allow it about 10 seconds.
    for (int i = 0; i < 500 && ::waitpid(first, &status, WNOHANG) == 0; ++i)
        m_control->pump_for(20);
    // Kept open until here, since a program that writes into a pipe without a reader is ended by a
    // signal.
    read_end.reset();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}
}

// The program's pages in the real engine under the program's own policy and
// grant: the embedded store, the policy header, the admitted inline handlers,
// the refusals, and the built-in operations each window label gets.
#include "app/app_config.h"
#include "app/data_folder_files.h"
#include "shell/embedded_assets.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ky::shell {
namespace {

using gtk::GtkShell;
using testing::TestControl;

// A loopback TCP server that only counts the connections it is offered.
class LoopbackServer {
public:
    LoopbackServer()
    {
        // The socket is non-blocking so that accepted() can drain the queue and return at once
        // when nobody has connected. Close-on-exec keeps the descriptor out of processes started
        // during the test.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The port is left at zero, so the kernel picks a free one and getsockname reads it back
        // below. A fixed port could collide with another program on the machine.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The first call that fails ends the chain and leaves m_port at 0, which SetUp turns into
        // a test failure. A socket already opened is still closed by the destructor.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns its descriptor. A copy would close the same number a second time, perhaps
    // after it had been given to something else.
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    // Takes every waiting connection off the queue, so a second call counts only those that came
    // after the first. The kernel completes connections into the listen queue by itself, so one
    // made while the page ran is still found here afterwards. Any accept error ends the loop, the
    // usual one being that nothing is waiting.
    int accepted()
    {
        int count = 0;
        for (int client; (client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count)
            ::close(client);
        return count;
    }

private:
    int m_fd { -1 };
    // Zero means the server is not listening.
    int m_port { 0 };
};

// What a page's command held, copied out because the handler is only lent the call by reference.
struct Call {
    std::string label;
    std::string name;
    nlohmann::json args;
};

// The virtual display is shared by the whole suite, while each test gets its own shell, server and
// records, so nothing a page did in one test shows up in the next.
class PagePolicyLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = std::make_unique<test::VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    // A fatal assertion here keeps the test body from running, so the tests can use the shell and
    // the control without checking them.
    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        ASSERT_GT(m_server.port(), 0);
        gtk::GtkShellOptions options;
        options.developer_tools = true;
        // Records the address and reports success in place of launching anything, so the tests can
        // compare exactly what would have been opened.
        options.launch_link = [this](const std::string& url) -> Result<void> {
            m_links.push_back(url);
            return {};
        };
        m_shell = std::make_unique<GtkShell>(std::move(options));
        m_shell->set_assets(embedded_assets(), app_config::content_security_policy());
        m_shell->set_builtin_grant(program_grant());
        // Claims every command it is given. Only open_url succeeds, with null; a command named x
        // is rejected with "x is not built yet". The call is recorded before it is answered.
        m_shell->set_command_handler([this](CommandCall& call) {
            m_calls.push_back({ call.label, call.name, call.args });
            if (call.name == "open_url")
                call.reply.resolve(nullptr);
            else
                call.reply.reject(call.name + " is not built yet");
            return Handled::Yes;
        });
        // Answers any plugin path with the same small page and notes the path, so a frame that
        // really loads leaves exactly one entry per request.
        m_shell->set_plugin_scheme_handler([this](SchemeRequest request, SchemeResponder responder) {
            m_plugin_requests.push_back(request.path);
            std::string page = "<!DOCTYPE html><title>plugin</title><p>plugin frame</p>";
            responder.respond(SchemeResponse { .status = 200, .content_type = "text/html", .headers = {}, .body = { page.begin(), page.end() } });
        });
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<TestControl>(*m_shell);
    }

    // The control was built on a reference to the shell, so it goes first. The shell goes here and
    // not with the members, because its handlers write to vectors declared after it, which would
    // be destroyed before it.
    void TearDown() override
    {
        m_control.reset();
        m_shell.reset();
    }

    // The assertions are fatal only to this helper: after a failed load the calling test carries
    // on, and its later checks may fail as well.
    void open_page(const std::string& label)
    {
        ASSERT_TRUE(m_shell->create_window(WindowSpec { .label = label, .url = asset_url("index.html"), .title = label }));
        bool loaded = m_control->pump_until(
            [&] {
                // A new window may already hold a complete blank document, so the ready state
                // alone would pass too early; the protocol check waits for the program's own page.
                // Results come back as JSON text, hence the comparison with the string "true".
                auto value = m_control->evaluate(label, "return location.protocol === 'ky:' && document.readyState === 'complete';", 2000);
                return value && *value == "true";
            },
            20000);
        ASSERT_TRUE(loaded) << label;
    }

    // Runs the body in the page and parses its result. A failed evaluation records a non-fatal
    // failure along with the script and returns null, so the caller's own comparison normally
    // fails too.
    nlohmann::json evaluate(const std::string& label, const std::string& body)
    {
        auto value = m_control->evaluate(label, body, 15000);
        EXPECT_TRUE(value) << (value ? "" : value.error().message()) << "\n"
                           << body;
        if (!value)
            return nullptr;
        // With exceptions turned off, text that is not JSON gives a discarded value and does not
        // throw out of the test.
        return nlohmann::json::parse(*value, nullptr, false);
    }

    static inline std::unique_ptr<test::VirtualDisplay> s_display;
    LoopbackServer m_server;
    std::unique_ptr<GtkShell> m_shell;
    std::unique_ptr<TestControl> m_control;
    std::vector<Call> m_calls;
    std::vector<std::string> m_links;
    std::vector<std::string> m_plugin_requests;
};

TEST_F(PagePolicyLive, the_policy_header_is_exact_and_admits_only_the_listed_handlers)
{
    open_page("main");
    const auto& store = embedded_assets();
    std::string expected = content_security_policy_header(app_config::content_security_policy(), store.script_hashes);
    EXPECT_EQ(evaluate("main", "return (await fetch('/index.html')).headers.get('Content-Security-Policy');"), expected);
    // The handlers' and every served script's hash source stand in script-src.
    EXPECT_NE(expected.find("script-src 'self' 'unsafe-hashes' "), std::string::npos);
    // A hash covers an inline handler attribute only alongside 'unsafe-hashes', which is why the
    // check above looks for that keyword as well.
    for (auto hash : store.handler_hashes)
        EXPECT_NE(expected.find(hash), std::string::npos) << hash;
    for (auto hash : store.script_hashes)
        EXPECT_NE(expected.find(hash), std::string::npos) << hash;

    // Each admitted handler runs; a one-character variant of each does not.
    evaluate("main", R"JS(
        window.__violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
        if (!window.hostBridge) window.hostBridge = { openBrowser: (url) => kyShell.openUrl(url) };
        window.skillIcons = window.skillIcons || {};
        window.skillIcons.handleImgError = (img) => { img.dataset.handled = 'yes'; };
        const broken = 'data:image/png;base64,AAAA';
        const image = (handler, id) => { const img = document.createElement('img'); img.id = id; img.setAttribute('onerror', handler); img.src = broken; document.body.appendChild(img); };
        image("this.style.display='none'", 'hidden');
        image("this.style.display='nonE'", 'hiddenVariant');
        image("if(window.skillIcons&&typeof window.skillIcons.handleImgError==='function')window.skillIcons.handleImgError(this)", 'skill');
        image("if(window.skillIcons&&typeof window.skillIcons.handleImgError==='function')window.skillIcons.handleImgError(this) ", 'skillVariant');
        const sheet = (handler, id) => { const link = document.createElement('link'); link.id = id; link.rel = 'stylesheet'; link.media = 'print'; link.setAttribute('onload', handler); link.href = 'vendor/fonts/pretendard/index.css?' + id; document.head.appendChild(link); };
        sheet("this.media='all'", 'sheet');
        sheet("this.media='alL'", 'sheetVariant');
        const variant = document.createElement('button');
        variant.setAttribute('onclick', "window.hostBridge.openBrowser('https://solvey.app/x')");
        document.body.appendChild(variant);
        variant.click();
        document.querySelector('.productSiteBtn').click();
        const inline = document.createElement('script');
        inline.textContent = 'window.__inlineRan = true;';
        document.body.appendChild(inline);
        return true;)JS");
    // Image errors and stylesheet loads arrive later than the script that set them up, so this
    // waits for two of the admitted handlers to take effect. The result is not checked here: after
    // a timeout the comparison below shows which handler did not run.
    m_control->pump_until(
        [&] {
            auto done = m_control->evaluate("main", "return !!document.getElementById('skill').dataset.handled && document.getElementById('sheet').media === 'all';", 2000);
            return done && *done == "true";
        },
        10000);
    // That something did not happen cannot be waited for, so the refused variants get a little
    // longer in which they would have acted.
    m_control->pump_for(300);
    // The variants would leave a trace if they ran: 'nonE' is still a valid display value, so the
    // empty style shows that its handler never did. Five pieces are set up to be refused, namely
    // three handler variants, a button's onclick and an inline script, and at least four reports
    // are asked for. The prefix match also takes in script-src-attr and script-src-elem, which
    // engines may report in place of script-src.
    EXPECT_EQ(evaluate("main", R"JS(return {
        hidden: document.getElementById('hidden').style.display,
        hiddenVariant: document.getElementById('hiddenVariant').style.display,
        skill: document.getElementById('skill').dataset.handled || '',
        skillVariant: document.getElementById('skillVariant').dataset.handled || '',
        sheet: document.getElementById('sheet').media,
        sheetVariant: document.getElementById('sheetVariant').media,
        inline: typeof window.__inlineRan,
        refusedScripts: window.__violations.filter((d) => d.startsWith('script-src')).length >= 4 };)JS"),
        nlohmann::json::parse(R"({"hidden":"none","hiddenVariant":"","skill":"yes","skillVariant":"","sheet":"all","sheetVariant":"print","inline":"undefined","refusedScripts":true})"));
    // The product-site button opened its address, and only it: through the
    // bridge's command or the link opener, whichever the page has.
    std::vector<std::string> opened = m_links;
    // Adds the addresses that came through the command to those from the link opener. The shape of
    // the arguments is checked first because reading a missing or mistyped url would throw.
    for (const auto& call : m_calls) {
        if (call.name == "open_url" && call.args.is_object() && call.args.contains("url"))
            opened.push_back(call.args["url"].get<std::string>());
    }
    // Comparing the whole list also catches a second opening and the address of the refused
    // button, which was clicked first.
    EXPECT_EQ(opened, (std::vector<std::string> { app_config::PRODUCT_SITE }));
}

TEST_F(PagePolicyLive, a_page_reaches_no_other_origin_and_frames_only_plugins)
{
    open_page("main");
    std::string loopback = "http://127.0.0.1:" + std::to_string(m_server.port()) + "/";
    // The fetch is caught inside the page so that its refusal becomes a value. The pause of 1.5
    // seconds lets both frames load or be refused before the violations are read, and stays well
    // within the 15 seconds evaluate allows.
    auto result = evaluate("main", R"JS(
        window.__violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
        let fetched = 'fetched';
        try { await fetch(')JS"
            + loopback + R"JS('); } catch (error) { fetched = 'refused'; }
        const plugin = document.createElement('iframe');
        plugin.src = 'kyplugin://localhost/demo/index.html';
        document.body.appendChild(plugin);
        const other = document.createElement('iframe');
        other.src = ')JS"
            + loopback + R"JS(frame.html';
        document.body.appendChild(other);
        await new Promise((resolve) => setTimeout(resolve, 1500));
        return { fetched, violations: window.__violations.slice().sort() };)JS");
    // A fetch to another origin can fail for reasons other than the policy, so this alone proves
    // little; the violation list and the connection count below settle it.
    EXPECT_EQ(result["fetched"], "refused");
    // The list is sorted in the page because the reports may come in either order. Exactly two
    // entries also means that the plugin frame raised none.
    EXPECT_EQ(result["violations"], nlohmann::json::parse(R"(["connect-src","frame-src"])"));
    EXPECT_EQ(m_server.accepted(), 0);
    EXPECT_EQ(m_plugin_requests, (std::vector<std::string> { "/demo/index.html" }));
}

TEST_F(PagePolicyLive, files_are_served_by_path_and_missing_ones_get_the_page)
{
    open_page("main");
    // The emblem's path is percent-encoded and must be decoded to be found, and the query after
    // the script's name must not change which file is served. The length check keeps two empty
    // answers from counting as the same script. A missing file is answered with status 200 and the
    // text of index.html, so a caller cannot tell from the status that it is absent.
    auto result = evaluate("main", R"JS(
        const emblem = await fetch('/assets/%EC%88%98%ED%98%B8%EC%84%B1.png');
        const bytes = new Uint8Array(await emblem.arrayBuffer());
        const plain = await (await fetch('vendor/lucide.min.js')).text();
        const versioned = await (await fetch('vendor/lucide.min.js?v=2076a')).text();
        const page = await (await fetch('/index.html')).text();
        const missing = await fetch('/i18n/skills/tr.json');
        const missingText = await missing.text();
        // What readResource does: a synchronous request answered from memory.
        const started = performance.now();
        const request = new XMLHttpRequest();
        request.open('GET', '/vendor/fonts/pretendard/index.css', false);
        request.send();
        const elapsed = performance.now() - started;
        return {
            emblem: [emblem.status, emblem.headers.get('Content-Type'), bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47],
            sameScript: plain.length > 1000 && plain === versioned,
            missing: [missing.status, missingText === page],
            readResource: [request.status, request.responseText.includes('@font-face'), elapsed < 2000] };)JS");
    EXPECT_EQ(result, nlohmann::json::parse(R"({"emblem":[200,"image/png",true],"sameScript":true,"missing":[200,true],"readResource":[200,true,true]})"));

    // Every embedded font loads in the engine.
    nlohmann::json fonts = nlohmann::json::array();
    for (const auto& asset : embedded_assets().assets) {
        if (asset.path.ends_with(".woff2"))
            fonts.push_back(asset.path);
    }
    // The fixed count keeps the check below from passing on an empty or shortened list. It has to
    // change whenever a font is added to or removed from the store.
    ASSERT_EQ(fonts.size(), 18u);
    // The dumped array is also a valid script literal. Each load turns its failure into a text
    // with the font's path, so one bad font does not cut the others short and the result names all
    // that failed.
    auto loaded = evaluate("main", "const paths = " + fonts.dump() + R"JS(;
        const outcomes = await Promise.all(paths.map((path, i) => new FontFace('probe' + i, 'url("' + encodeURI(path) + '")').load().then(() => 'ok', (error) => path + ': ' + error)));
        return outcomes.filter((outcome) => outcome !== 'ok');)JS");
    EXPECT_EQ(loaded, nlohmann::json::array());
}

TEST_F(PagePolicyLive, the_data_folders_translations_are_served_where_the_store_lacks_them)
{
    test::TempDir temp;
    auto const data = temp.path() / "data";
    std::filesystem::create_directories(data / "i18n" / "skills");
    test::write_file(data / "i18n" / "skills" / "en.json", R"({"11000000":"Slash"})");
    // This file lies in the data folder but outside i18n, so the page must not be able to reach it
    // by stepping up from there.
    test::write_file(data / "dot_skill_ids.json", "[]");
    // The folder's path is captured by copy because the handler stays with the shell until
    // TearDown, after this test's locals are gone.
    m_shell->set_asset_folder_handler(std::string(app::DATA_FOLDER_PREFIX), [data](SchemeRequest request, SchemeResponder responder) {
        responder.respond(app::data_folder_file(data, request.path));
    });
    open_page("main");
    // The slash after the two dots is encoded because the engine would otherwise resolve the step
    // up itself, and the handler would never see it.
    auto result = evaluate("main", R"JS(
        const skills = await fetch('/i18n/skills/en.json');
        const out = await fetch('/i18n/..%2Fdot_skill_ids.json');
        const builtIn = await fetch('/i18n/ui/en.json');
        return {
            skills: [skills.status, skills.headers.get('Content-Type'), await skills.text()],
            out: [out.status, await out.text()],
            builtIn: [builtIn.status, (await builtIn.text()).startsWith('{')] };)JS");
    // The path that steps out gets a 404 and not index.html, unlike a missing file when no folder
    // handler is set. The ui file was never written to the data folder, so its 200 comes from the
    // embedded store.
    EXPECT_EQ(result, nlohmann::json::parse(R"({"skills":[200,"application/json","{\"11000000\":\"Slash\"}"],"out":[404,"asset not found"],"builtIn":[200,true]})"));
}

TEST_F(PagePolicyLive, built_in_operations_follow_the_grant)
{
    open_page("main");
    // Each call is turned into a text, so one refusal does not end the script and both the results
    // and the exact messages can be compared at once.
    auto main = evaluate("main", R"JS(
        const outcome = async (call) => { try { return 'ok: ' + JSON.stringify(await call()); } catch (error) { return 'refused: ' + error; } };
        return {
            setSize: await outcome(() => kyShell.invoke('plugin:window|set_size', { width: 10, height: 10 })),
            show: await outcome(() => kyShell.invoke('plugin:window|show', {})),
            emit: await outcome(() => kyShell.invoke('plugin:event|emit', { event: 'x' })),
            file: await outcome(() => kyShell.openUrl('file:///etc/passwd')),
            https: await outcome(() => kyShell.openUrl('https://example.com/page')),
            visible: await outcome(() => kyShell.window.isVisible()),
            label: kyShell.window.label };)JS");
    EXPECT_EQ(main, nlohmann::json::parse(R"({
        "setSize": "refused: plugin:window|set_size is not granted to the window main",
        "show": "refused: plugin:window|show is not granted to the window main",
        "emit": "refused: plugin:event|emit is not offered here",
        "file": "refused: Refused to open the link file:///etc/passwd",
        "https": "ok: null",
        "visible": "ok: true",
        "label": "main" })"));
    // The file link never reached the link opener, and the https one did so exactly once.
    EXPECT_EQ(m_links, (std::vector<std::string> { "https://example.com/page" }));

    // A label outside the grant gets no built-in call, no label and no events;
    // a fight's details window gets all of them.
    open_page("about");
    open_page("details-17");
    // The same script runs in both windows. It counts events on the document itself, whether or
    // not listen is granted, so a zero in the refused window means that none was delivered and not
    // that nobody was counting.
    const std::string watch = R"JS(
        window.__heard = 0;
        document.addEventListener('ky-shell:event', () => { window.__heard += 1; });
        const outcome = async (call) => { try { await call(); return 'ok'; } catch (error) { return 'refused'; } };
        return { label: kyShell.window.label,
            listen: await outcome(() => kyShell.listen('probe', () => {})),
            visible: await outcome(() => kyShell.window.isVisible()),
            title: await outcome(() => kyShell.window.title()) };)JS";
    EXPECT_EQ(evaluate("about", watch), nlohmann::json::parse(R"({"label":null,"listen":"refused","visible":"refused","title":"refused"})"));
    EXPECT_EQ(evaluate("details-17", watch), nlohmann::json::parse(R"({"label":"details-17","listen":"ok","visible":"ok","title":"ok"})"));
    m_control->send_event("", "probe", { { "n", 1 } });
    // Once the granted window has heard the event, it has demonstrably been sent, and the silence
    // of the other window means something.
    ASSERT_TRUE(m_control->pump_until(
        [&] {
            auto heard = m_control->evaluate("details-17", "return window.__heard;", 2000);
            return heard && *heard == "1";
        },
        10000));
    // Leaves time for a late or wrongly delivered event to reach the window that should hear
    // nothing.
    m_control->pump_for(300);
    EXPECT_EQ(evaluate("about", "return window.__heard;"), 0);
}

}
}

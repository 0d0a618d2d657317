// Skill icons in the real engine with a loopback icon host: a first page run fetches an icon
// and keeps it in icon_cache, the next run shows it from there without asking the host, and a
// missing icon falls through to the wand with a line in the debug log (five at most).
#include "app/commands/icon_cache_commands.h"
#include "history/fight_id.h"
#include "support/page_rig.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// A 1 x 1 PNG, so that the engine decodes what the host serves.
std::string tiny_png()
{
    static const unsigned char bytes[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06,
        0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d,
        0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
    // The length is passed explicitly because the bytes include zeros; a string built from the
    // pointer alone would end at the first of them.
    return std::string(reinterpret_cast<char const*>(bytes), sizeof bytes);
}

// The icon host on loopback: GET of a known path answers the PNG, anything else 404, both
// readable from another origin as the real host's answers are. Counts requests by path.
class IconHost {
public:
    // Each step depends on the one before it, and any failure returns with m_port still 0 and no
    // thread started. The constructor reports nothing itself, so a fixture has to check ready()
    // before it uses origin().
    explicit IconHost(std::map<std::string, std::string> files)
        : m_files(std::move(files))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 from the zero initialisation, so the kernel picks a free one and runs
        // side by side do not compete for a fixed port. The getsockname call below then writes the
        // chosen port back into this structure.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Started last, once the socket is listening and m_port is set.
        m_thread = std::thread([this]() noexcept { serve(); });
    }
    ~IconHost()
    {
        // The order matters: raise the flag, join, then close. Closing first would leave the
        // thread polling a descriptor number that the process may already have reused. The join
        // can take as long as the current poll, or as long as answer() still needs for an open
        // client.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The thread holds this pointer and the object owns the descriptor, so a copy would close the
    // socket a second time.
    IconHost(IconHost const&) = delete;
    IconHost& operator=(IconHost const&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    bool ready() const { return m_port > 0; }
    // Looks the path up with find, so asking about a path that was never requested gives 0 and
    // adds no entry.
    int requests(std::string const& path) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_requests.find(path);
        return found == m_requests.end() ? 0 : found->second;
    }
    // Sums over every path, so requests answered with 404 count as well.
    int all_requests() const
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (auto const& [path, n] : m_requests)
            count += n;
        return count;
    }

private:
    // Handles one connection at a time on its own thread. The 50 ms poll limit is what lets the
    // loop notice m_stop while no client connects; a plain blocking accept would hang the
    // destructor's join.
    void serve() noexcept
    {
        while (!m_stop) {
            pollfd waiting { m_fd, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            answer(client);
            ::close(client);
        }
    }

    // Reads one request up to the blank line after its headers, sends one reply and leaves closing
    // the client to serve(). A client that stays silent for 2 seconds, hangs up early or sends no
    // proper request line gets no reply and is not counted.
    void answer(int client) noexcept
    {
        std::string request;
        char buffer[2048];
        // The search covers all the text gathered so far, so a blank line split between two reads
        // is still found. The size limit ends the loop for a client that never sends one.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
            pollfd readable { client, POLLIN, 0 };
            if (::poll(&readable, 1, 2000) <= 0)
                return;
            ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // For "GET /a.png HTTP/1.1" the spaces are at 3 and 10, so the method is the first 3
        // characters and the path the 6 from position 4.
        auto const first_space = request.find(' ');
        auto const second_space = request.find(' ', first_space + 1);
        if (first_space == std::string::npos || second_space == std::string::npos)
            return;
        std::string const method = request.substr(0, first_space);
        std::string const path = request.substr(first_space + 1, second_space - first_space - 1);
        std::string head;
        std::string body;
        auto file = m_files.find(path);
        {
            // Counted before the reply goes out, so once the page has its answer the test already
            // sees the request. The lock ends with this block and is not held during the send.
            std::lock_guard lock(m_mutex);
            ++m_requests[path];
        }
        // A known path asked for with another method gets the 404 too.
        if (method == "GET" && file != m_files.end()) {
            body = file->second;
            head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
        } else {
            body = "not here";
            head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
        }
        head += "Access-Control-Allow-Origin: *\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        std::string const reply = head + body;
        std::size_t sent = 0;
        // send may take only part of the reply, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a connection closed by the page into an error return; without it
        // SIGPIPE could end the test process.
        while (sent < reply.size()) {
            ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // Never changed after construction, so the serving thread reads it without the lock;
    // m_requests is shared with the test's thread and needs it.
    std::map<std::string, std::string> const m_files;
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_requests;
    std::atomic<bool> m_stop { false };
    int m_fd { -1 };
    int m_port { 0 };
    std::thread m_thread;
};

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' filling up a short
// last group: "Man" gives "TWFu", "Ma" gives "TWE=" and "M" gives "TQ==". Empty input gives empty
// text.
std::string base64(std::string const& bytes)
{
    static char const digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes of 0x80 and above from being sign-extended where char is signed,
        // which would overwrite the higher bits of n.
        unsigned const n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        text += { digits[(n >> 18) & 63], digits[(n >> 12) & 63], digits[(n >> 6) & 63], digits[n & 63] };
    }
    if (i + 1 == bytes.size()) {
        unsigned const n = static_cast<unsigned char>(bytes[i]) << 16;
        text += { digits[(n >> 18) & 63], digits[(n >> 12) & 63], '=', '=' };
    } else if (i + 2 == bytes.size()) {
        unsigned const n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        text += { digits[(n >> 18) & 63], digits[(n >> 12) & 63], digits[(n >> 6) & 63], '=' };
    }
    return text;
}

// Serves both as the key prefix for the host's files and as part of the address expected in the
// log, so it must match the path the page requests.
std::string const RESOURCES = "/static-aion2-gamedata/resources/";

// The virtual display is shared by the whole suite, while the host, cache folder and page rig are
// new for each test, so request counts and cached files do not carry over.
class SkillIconsPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = std::make_unique<VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    // The host comes first because the rig is created with its origin. The canned replies and the
    // command handler must be in place before open_page(), since the page can send commands as
    // soon as it loads.
    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        ASSERT_TRUE(m_host.ready());
        auto rig = PageRig::create(m_host.origin());
        ASSERT_TRUE(rig) << rig.error().message();
        m_rig = std::move(*rig);
        answer_start_up(m_rig->core());
        // The icon cache answers from the test's folder as the core keeps it: one file per
        // key under icon_cache, written once.
        m_rig->shell().set_command_handler([this](shell::CommandCall& call) {
            // Only the two icon cache commands are taken here; the rest go on to the fixture core,
            // which also records the log lines that icon_log_lines() reads.
            if (call.name == "read_cached_icon" || call.name == "write_cached_icon") {
                m_cache_calls.push_back({ call.label, call.name, call.args });
                answer_icon_cache(call);
                return shell::Handled::Yes;
            }
            return m_rig->core().handle(call);
        });
        open_page();
    }

    // The command handler captures this fixture, so the rig goes first, while the members the
    // handler uses still exist.
    void TearDown() override { m_rig.reset(); }

    static void answer_start_up(FixtureCore& core)
    {
        core.reply("build_features", { { "online", false }, { "updater", true }, { "parse", true }, { "meterAnchor", true }, { "meterAnchorDefault", "top" } });
        core.reply("is_capture_suspended", false);
        core.reply("get_app_version", "1.0.0");
        core.reply("get_settings", json::object());
        core.reply("get_dps_snapshot", nullptr);
        core.reply("get_aion2_window_title", nullptr);
        core.reply("get_capture_status", nullptr);
        core.reply("get_available_devices", json::array());
        core.reply("get_fight_history", json::array());
        core.reply("default_screenshot_folder", "/tmp");
        core.reply("debug_status", { { "isAdmin", true } });
        core.reply("log_from_ui", nullptr);
    }

    // The icon cache commands' own bodies over the test's folder, run at once instead of on
    // the pool's icon gate.
    void answer_icon_cache(shell::CommandCall& call)
    {
        // The is_object test has to come first, because value() throws on JSON that is not an
        // object.
        std::string const key = call.args.is_object() && call.args.value("key", json()).is_string() ? call.args["key"].get<std::string>() : "";
        // A rejected key is answered with null before any file is touched; for a read that looks
        // the same as an entry that does not exist.
        if (!history::fight_history::is_valid_fight_id(key)) {
            call.reply.resolve(nullptr);
            return;
        }
        if (call.name == "read_cached_icon") {
            auto text = app::commands::read_icon_cache_entry(m_folder.path(), key);
            call.reply.resolve(text ? json(*text) : json());
            return;
        }
        std::string const data = call.args.value("data", json()).is_string() ? call.args["data"].get<std::string>() : "";
        app::commands::write_icon_cache_entry(m_folder.path(), key, data);
        call.reply.resolve(nullptr);
    }

    void open_page()
    {
        ASSERT_TRUE(m_rig->open_main());
        ASSERT_TRUE(m_rig->wait_for("main", "window.skillIcons && window.hostBridge && document.readyState === 'complete'"));
    }

    // A page run ends and a new one starts in the same window: page memory is gone.
    void reload_page()
    {
        // The reload is put off with setTimeout so that this script can return its result before
        // its page goes away.
        ASSERT_TRUE(m_rig->evaluate("main", "setTimeout(() => location.reload(), 0); return true;"));
        // The old page would satisfy the other conditions at once; the missing __iconTest is what
        // tells the new page apart. This works only if show_icon() ran before the reload, since
        // that is what sets it.
        ASSERT_TRUE(m_rig->wait_for("main", "!window.__iconTest && window.skillIcons && window.hostBridge && document.readyState === 'complete'"));
    }

    // Shows the skill's icon in a new image and waits until the image settles: a loaded
    // blob, or the wand after the fallbacks. Answers where it ended.
    json show_icon(long long code)
    {
        // Each image is kept in a page array and its index returned, so the later scripts can find
        // the same image again.
        auto started = m_rig->evaluate("main", "window.__iconTest = window.__iconTest || []; const img = document.createElement('img'); document.body.append(img); window.__iconTest.push(img); window.skillIcons.applyIconToImage(img, { code: " + std::to_string(code) + " }); return window.__iconTest.length - 1;");
        EXPECT_TRUE(started);
        std::string const img = "window.__iconTest[" + (started ? *started : std::string("0")) + "]";
        // A width of 1 shows that the host's image was decoded. The wand counts only once iconWant
        // no longer holds an http address, so a wand seen while an address is still being tried
        // does not end the wait.
        bool settled = m_rig->wait_for("main", "(" + img + ".src.startsWith('blob:') && " + img + ".complete && " + img + ".naturalWidth === 1) || (" + img + ".src === window.skillIcons.WAND_ICON && !" + img + ".dataset.iconWant.startsWith('http'))", 10000);
        EXPECT_TRUE(settled) << code;
        auto shown = m_rig->evaluate("main", "const img = " + img + "; return { blob: img.src.startsWith('blob:'), wand: img.src === window.skillIcons.WAND_ICON, width: img.naturalWidth };");
        // A failed evaluation gives null, which matches none of the expected objects, so the
        // caller's comparison fails as well.
        return shown ? json::parse(*shown) : json();
    }

    std::vector<std::string> icon_log_lines() const
    {
        std::vector<std::string> lines;
        for (auto const& call : m_rig->core().calls()) {
            if (call.name == "log_from_ui" && call.args.is_object() && call.args.value("message", "").starts_with("Skill icon: "))
                lines.push_back(call.args["message"].get<std::string>());
        }
        return lines;
    }

    static inline std::unique_ptr<VirtualDisplay> s_display;
    // The only file the host knows, so any other icon is a 404.
    IconHost m_host { { { RESOURCES + "ICON_GL_SKILL_005.png", tiny_png() } } };
    TempDir m_folder;
    std::unique_ptr<PageRig> m_rig;
    std::vector<FixtureCore::Call> m_cache_calls;
};

TEST_F(SkillIconsPage, a_fetched_icon_is_kept_on_disk_and_shown_from_there_next_run)
{
    std::string const path = RESOURCES + "ICON_GL_SKILL_005.png";
    // Class GL by the code's first two digits, skill 05 by the next two.
    EXPECT_EQ(show_icon(11051234), json::parse(R"({"blob":true,"wand":false,"width":1})"));
    EXPECT_EQ(m_host.requests(path), 1);
    // The page writes the cache in the background.
    std::filesystem::path const entry = m_folder / "icon_cache" / "ICON_GL_SKILL_005.png";
    ASSERT_TRUE(m_rig->control().pump_until([&] { return std::filesystem::exists(entry); }, 10000));
    // The entry keeps what the page sent: the icon's bytes as base64.
    EXPECT_EQ(read_file(entry), base64(tiny_png()));

    // The same icon twice in one run is fetched once.
    EXPECT_EQ(show_icon(11059999), json::parse(R"({"blob":true,"wand":false,"width":1})"));
    // The two codes differ only in their last four digits, so both lead to skill 05 and the same
    // file.
    EXPECT_EQ(m_host.requests(path), 1);

    reload_page();
    EXPECT_EQ(show_icon(11051234), json::parse(R"({"blob":true,"wand":false,"width":1})"));
    // Still 1 although the reload cleared the page's memory: the icon came back without a new
    // request.
    EXPECT_EQ(m_host.requests(path), 1);
    EXPECT_TRUE(icon_log_lines().empty());
}

// Skill 6 gives 12000000 + 60000 + 1234 = 12061234, which leads to ICON_TE_SKILL_006.png. The
// width of 24 is that of the wand image.
TEST_F(SkillIconsPage, a_missing_icon_falls_through_to_the_wand_and_is_logged_five_times_at_most)
{
    // Templar skills 06 to 13: none is on the host.
    for (int skill = 6; skill <= 13; ++skill)
        EXPECT_EQ(show_icon(12000000 + skill * 10000 + 1234), json::parse(R"({"blob":false,"wand":true,"width":24})")) << skill;
    // Eight icons were missing but exactly five lines are expected; the first belongs to skill 6,
    // as the icons were shown in order.
    auto lines = icon_log_lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Skill icon: not found (404); using fallback: " + m_host.origin() + RESOURCES + "ICON_TE_SKILL_006.png");
    for (auto const& line : lines)
        EXPECT_TRUE(line.starts_with("Skill icon: not found (404); using fallback: ")) << line;
    // Nothing was kept for them, and a known-missing address is not asked again.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "icon_cache" / "ICON_TE_SKILL_006.png"));
    // Compared with a count taken here instead of a fixed number, so the test does not depend on
    // how many requests the loop caused. The code below repeats the loop's first one.
    int const asked = m_host.all_requests();
    EXPECT_EQ(show_icon(12061234), json::parse(R"({"blob":false,"wand":true,"width":24})"));
    EXPECT_EQ(m_host.all_requests(), asked);
}

}
}

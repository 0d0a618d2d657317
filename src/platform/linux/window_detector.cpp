#include "platform/window_detector.h"

#include "base/text.h"
#include "platform/elevation.h"
#include "platform/linux/x_connection.h"

#include <xcb/xcb.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>

// The X11 side of game window detection. The looks share one connection, kept
// between them (the status poll asks every few seconds) and opened again when
// it broke or the display changed; a mutex lets any thread ask. A look sends
// all its questions about the windows before it reads the first answer. XCB reports a
// failed request (a window that vanished meanwhile) as a value, never through a
// process-wide error handler.
namespace ky::window_detector {

namespace {

// Windows titles hold at most 255 UTF-16 units; the rules were made for that.
constexpr std::size_t TITLE_UNITS = 255;

using x_connection::Connection;
using x_connection::owned;

class XDesktop {
public:
    static std::optional<XDesktop> open()
    {
        auto root = x_connection::open_root();
        if (!root)
            return std::nullopt;
        return XDesktop(std::move(root->connection), root->window);
    }

    std::vector<WindowFacts> top_level_windows() { return facts(window_list()); }

    std::optional<WindowFacts> foreground_window()
    {
        auto window = x_connection::front_window(c(), m_root, atom("_NET_ACTIVE_WINDOW"));
        if (!window)
            return std::nullopt;
        return facts({ *window }).front();
    }

private:
    XDesktop(Connection connection, xcb_window_t root)
        : m_connection(std::move(connection))
        , m_root(root)
    {
    }

public:
    bool broken() const { return xcb_connection_has_error(c()) != 0; }

private:
    xcb_connection_t* c() const { return m_connection.get(); }

    // Atoms live as long as the server: each name is asked once a connection.
    xcb_atom_t atom(char const* name)
    {
        auto found = m_atoms.find(name);
        if (found != m_atoms.end())
            return found->second;
        auto const value = x_connection::intern(c(), name);
        if (value != XCB_ATOM_NONE)
            m_atoms.emplace(name, value);
        return value;
    }

    // The managed windows, top of the stacking order first.
    std::vector<xcb_window_t> window_list()
    {
        auto windows = x_connection::stacked_windows(c(), m_root, x_connection::ClientList::Use);
        return { windows.rbegin(), windows.rend() };
    }

    // The questions about one window, all sent before the first answer is
    // read: a look at every window costs one wait for the server, not five a
    // window. Each question sent is answered, and each answer read.
    struct Questions {
        std::optional<xcb_get_property_cookie_t> net_name;
        std::optional<xcb_get_property_cookie_t> name;
        xcb_get_window_attributes_cookie_t attributes;
        std::optional<xcb_get_property_cookie_t> state;
        std::optional<xcb_get_property_cookie_t> pid;
    };

    std::vector<WindowFacts> facts(std::vector<xcb_window_t> const& windows)
    {
        xcb_atom_t const net_name = atom("_NET_WM_NAME");
        xcb_atom_t const utf8 = atom("UTF8_STRING");
        xcb_atom_t const net_state = atom("_NET_WM_STATE");
        xcb_atom_t const hidden = atom("_NET_WM_STATE_HIDDEN");
        xcb_atom_t const net_pid = atom("_NET_WM_PID");
        std::vector<Questions> asked;
        asked.reserve(windows.size());
        for (auto window : windows) {
            asked.push_back({ .net_name = x_connection::property_request(c(), window, net_name, utf8),
                .name = x_connection::property_request(c(), window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY),
                .attributes = xcb_get_window_attributes(c(), window),
                .state = net_state == XCB_ATOM_NONE ? std::nullopt : x_connection::property_request(c(), window, net_state, XCB_ATOM_ATOM),
                .pid = x_connection::property_request(c(), window, net_pid, XCB_ATOM_CARDINAL) });
        }
        std::vector<WindowFacts> found;
        found.reserve(windows.size());
        for (auto const& questions : asked) {
            WindowFacts facts;
            facts.title = title(questions, utf8);
            facts.visible = visible(questions, hidden);
            auto pid = x_connection::property_words_answer(c(), questions.pid, XCB_ATOM_CARDINAL);
            if (!pid.empty())
                facts.pid = pid[0];
            if (facts.pid != 0)
                facts.image_path = process_image_path(facts.pid);
            found.push_back(std::move(facts));
        }
        return found;
    }

    // _NET_WM_NAME as UTF-8, else WM_NAME (Latin-1 when typed STRING).
    std::string title(Questions const& questions, xcb_atom_t utf8)
    {
        auto text = x_connection::property_answer(c(), questions.net_name, utf8);
        xcb_atom_t type = XCB_ATOM_NONE;
        auto name = x_connection::property_answer(c(), questions.name, XCB_ATOM_ANY, &type);
        if (!text) {
            text = std::move(name);
            if (text && type == XCB_ATOM_STRING)
                text = latin1_to_utf8(*text);
        }
        if (!text)
            return {};
        auto valid = to_valid_utf8(*text);
        return std::string(prefix_in_utf16_units(valid, TITLE_UNITS));
    }

    bool visible(Questions const& questions, xcb_atom_t hidden)
    {
        auto attributes = owned(xcb_get_window_attributes_reply(c(), questions.attributes, nullptr));
        auto states = x_connection::property_words_answer(c(), questions.state, XCB_ATOM_ATOM);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return true;
        // A minimised window is unmapped but still counts as shown, as on Windows.
        for (auto state : states) {
            if (state == hidden)
                return true;
        }
        return false;
    }

    Connection m_connection;
    xcb_window_t m_root;
    std::unordered_map<std::string, xcb_atom_t> m_atoms;
};

class SystemDesktop final : public Desktop {
public:
    std::vector<WindowFacts> top_level_windows() override
    {
        std::lock_guard lock(m_mutex);
        auto* desktop = connected();
        return desktop ? desktop->top_level_windows() : std::vector<WindowFacts> {};
    }
    std::optional<WindowFacts> foreground_window() override
    {
        std::lock_guard lock(m_mutex);
        auto* desktop = connected();
        return desktop ? desktop->foreground_window() : std::nullopt;
    }
    bool meter_elevated() override { return elevation::is_elevated(); }
    std::optional<bool> process_elevated(std::uint32_t pid) override { return elevation::process_elevated(pid); }

private:
    // The kept connection, opened again when it broke or DISPLAY names another
    // server; none while no display can be reached. Under m_mutex.
    XDesktop* connected()
    {
        char const* display = std::getenv("DISPLAY");
        std::string const wanted = display ? display : "";
        if (m_desktop && (m_desktop->broken() || m_display != wanted))
            m_desktop.reset();
        if (!m_desktop) {
            m_desktop = XDesktop::open();
            m_display = wanted;
        }
        return m_desktop ? &*m_desktop : nullptr;
    }

    std::mutex m_mutex;
    std::optional<XDesktop> m_desktop;
    std::string m_display;
};

}

Desktop& system_desktop()
{
    static SystemDesktop desktop;
    return desktop;
}

// argv[0] first: Wine shows the game's Windows path there.
std::optional<std::string> process_image_path(std::uint32_t pid)
{
    auto folder = "/proc/" + std::to_string(pid);
    std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
    if (cmdline) {
        std::string argv0;
        std::getline(cmdline, argv0, '\0');
        if (!argv0.empty())
            return to_valid_utf8(argv0);
    }
    char target[PATH_MAX];
    auto length = readlink((folder + "/exe").c_str(), target, sizeof target);
    if (length <= 0)
        return std::nullopt;
    return to_valid_utf8(std::string_view(target, static_cast<std::size_t>(length)));
}

}

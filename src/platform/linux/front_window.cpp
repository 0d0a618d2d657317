#include "platform/front_window.h"

#include "platform/linux/x_connection.h"
#include "platform/window_detector.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The front window through EWMH: _NET_ACTIVE_WINDOW names it, its _NET_WM_PID
// says whether it is ours, and a _NET_ACTIVE_WINDOW request (sent as a pager
// would, so that focus-stealing prevention lets it through) hands the front on.
namespace ky::front_window {

namespace {

// _NET_ACTIVE_WINDOW's source indication for pagers and other tools acting for the user.
constexpr std::uint32_t SOURCE_PAGER = 2;

using x_connection::Connection;
using x_connection::owned;

class NoDesktop final : public Probe {
public:
    Front front() override { return {}; }
    bool give_front_to(std::uint64_t) override { return false; }
    bool primary_button_held() override { return false; }
};

class XProbe final : public Probe {
public:
    XProbe(Connection connection, xcb_window_t root)
        : m_connection(std::move(connection))
        , m_root(root)
        , m_active_atom(atom("_NET_ACTIVE_WINDOW"))
        , m_pid_atom(atom("_NET_WM_PID"))
        , m_check_atom(atom("_NET_SUPPORTING_WM_CHECK"))
    {
    }

    Front front() override
    {
        auto window = front_window();
        if (!window)
            return {};
        auto pid = window_pid(*window);
        auto own_pid = static_cast<std::uint32_t>(getpid());
        // The game's test reads titles and programs; ours needs none of it.
        bool game = pid != own_pid && window_detector::is_game_in_front();
        return Front { .holder = holder_of(pid, own_pid, game), .window = *window };
    }

    bool give_front_to(std::uint64_t window) override
    {
        if (window == 0 || window > UINT32_MAX)
            return false;
        auto target = static_cast<xcb_window_t>(window);
        if (!exists(target))
            return false;
        if (!window_manager_present()) {
            // Without a window manager the input focus is the front.
            auto cookie = xcb_set_input_focus_checked(c(), XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
            auto error = owned(xcb_request_check(c(), cookie));
            return !error;
        }
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = m_active_atom;
        event.data.data32[0] = SOURCE_PAGER;
        event.data.data32[1] = XCB_CURRENT_TIME;
        auto cookie = xcb_send_event_checked(c(), 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<char const*>(&event));
        auto error = owned(xcb_request_check(c(), cookie));
        return !error;
    }

    bool primary_button_held() override
    {
        auto pointer = owned(xcb_query_pointer_reply(c(), xcb_query_pointer(c(), m_root), nullptr));
        return pointer && (pointer->mask & XCB_BUTTON_MASK_1) != 0;
    }

private:
    xcb_connection_t* c() const { return m_connection.get(); }

    xcb_atom_t atom(char const* name) { return x_connection::intern(c(), name); }

    // The first 32-bit value of a property of the wanted type; nothing when it is absent.
    std::optional<std::uint32_t> first_value(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        if (property == XCB_ATOM_NONE)
            return std::nullopt;
        auto reply = owned(xcb_get_property_reply(c(), xcb_get_property(c(), 0, window, property, type, 0, 1), nullptr));
        if (!reply || reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
        return value;
    }

    // An EWMH window manager names the front window; it may not have named one yet.
    bool window_manager_present() { return first_value(m_root, m_check_atom, XCB_ATOM_WINDOW).has_value(); }

    bool exists(xcb_window_t window)
    {
        auto attributes = owned(xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), window), nullptr));
        return attributes != nullptr;
    }

    std::optional<xcb_window_t> front_window()
    {
        auto active = first_value(m_root, m_active_atom, XCB_ATOM_WINDOW);
        if (active) {
            // A window manager may leave the id of a window that has closed.
            if (*active == XCB_WINDOW_NONE || !exists(*active))
                return std::nullopt;
            return *active;
        }
        // The input focus then rests on one of the window manager's own windows.
        if (window_manager_present())
            return std::nullopt;
        auto focus = owned(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
        if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == m_root)
            return std::nullopt;
        return focus->focus;
    }

    // 0 when the window names no process.
    std::uint32_t window_pid(xcb_window_t window) { return first_value(window, m_pid_atom, XCB_ATOM_CARDINAL).value_or(0); }

    Connection m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_active_atom;
    xcb_atom_t m_pid_atom;
    xcb_atom_t m_check_atom;
};

}

std::unique_ptr<Probe> open_probe()
{
    auto root = x_connection::open_root();
    if (!root)
        return std::make_unique<NoDesktop>();
    return std::make_unique<XProbe>(std::move(root->connection), root->window);
}

}

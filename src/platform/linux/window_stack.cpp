#include "platform/window_stack.h"

#include "base/text.h"
#include "platform/linux/x_connection.h"
#include "platform/window_detector.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

// The stacking facts through EWMH and ICCCM: _NET_CLIENT_LIST_STACKING orders
// the managed windows bottom first; _NET_WM_STATE holds ABOVE and HIDDEN;
// _NET_WM_DESKTOP against the root's _NET_CURRENT_DESKTOP tells a window on
// another desktop; the SHAPE extension's input region tells a click-through
// window. XCB reports a failed request (a window that vanished meanwhile) as a
// value, never through a process-wide error handler.
namespace ky::window_stack {

namespace {

// _NET_WM_DESKTOP's value for a window shown on every desktop.
constexpr std::uint32_t ALL_DESKTOPS = 0xFFFFFFFF;
// WM_STATE's state of an iconified window.
constexpr std::uint32_t ICONIC_STATE = 3;
// WM_HINTS: flags first, then the input field; bit 0 says the input field is set.
constexpr std::uint32_t INPUT_HINT = 1;
// Requests sent as a pager would, so that focus-stealing prevention lets them through.
constexpr std::uint32_t STACK_SOURCE_PAGER = 2;
// First word of a _NET_WM_STATE message. Adding, unlike toggling, leaves the state on when it is
// asked for twice.
constexpr std::uint32_t STATE_ADD = 1;
// A window with an alpha channel has a visual of depth 32.
constexpr std::uint8_t ARGB_DEPTH = 32;

using x_connection::Connection;
using x_connection::owned;

// Stands in when there is no X11 display, so callers need no null check. Its windows_above gives
// nullopt, meaning unknown, where an empty list would mean that nothing lies above.
class NoStackDesktop final : public Desktop {
public:
    std::optional<WindowFacts> facts(std::uint64_t) override { return std::nullopt; }
    std::optional<std::vector<std::uint64_t>> windows_above(std::uint64_t) override { return std::nullopt; }
    std::string title(std::uint64_t) override { return {}; }
    std::optional<std::string> image_path(std::uint32_t) override { return std::nullopt; }
    Result<void> put_on_top(std::uint64_t) override { return Error("no X11 display"); }
};

class XStackDesktop final : public Desktop {
public:
    XStackDesktop(Connection connection, xcb_window_t root)
        : m_connection(std::move(connection))
        , m_root(root)
    {
        // XCB caches this record and keeps ownership of it, so it must not go through owned(),
        // unlike the replies below.
        auto const* shape = xcb_get_extension_data(c(), &xcb_shape_id);
        m_shape = shape && shape->present;
    }

    std::optional<WindowFacts> facts(std::uint64_t id) override
    {
        // Window ids on X11 have 32 bits. Without the upper bound the cast would cut 0x100000005
        // down to 5 and describe another window.
        if (id == 0 || id > UINT32_MAX)
            return std::nullopt;
        auto window = static_cast<xcb_window_t>(id);
        // This reply doubles as the test that the window exists. If the window vanishes later in
        // the method, the remaining lookups come back empty and the facts are only partly filled.
        auto attributes = owned(xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), window), nullptr));
        if (!attributes)
            return std::nullopt;
        WindowFacts facts;
        facts.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        auto states = values(window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        auto has_state = [&](char const* name) { return std::ranges::find(states, atom(name)) != states.end(); };
        facts.on_top = has_state("_NET_WM_STATE_ABOVE");
        // ICCCM gives the WM_STATE property a type of the same name, hence the same atom twice.
        auto wm_state = values(window, atom("WM_STATE"), atom("WM_STATE"));
        facts.minimised = has_state("_NET_WM_STATE_HIDDEN") || (!wm_state.empty() && wm_state[0] == ICONIC_STATE);
        facts.cloaked = on_other_desktop(window);
        auto hints = values(window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
        // Both words are needed, because the input field means something only when its flag is
        // set: flags 3 with input 0 gives true, flags 2 with input 0 gives false.
        facts.never_activates = hints.size() >= 2 && (hints[0] & INPUT_HINT) != 0 && hints[1] == 0;
        auto pid = values(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        // The pid is what the client wrote on its own window; 0 stands for a window that names
        // none.
        facts.pid = pid.empty() ? 0 : pid[0];
        facts.own_process = facts.pid != 0 && facts.pid == static_cast<std::uint32_t>(getpid());
        auto geometry = owned(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), window), nullptr));
        // Without a geometry reply, layered, input and area keep the defaults of WindowFacts.
        if (geometry) {
            facts.layered = geometry->depth == ARGB_DEPTH;
            facts.input = input_shape(window, geometry->width, geometry->height);
            facts.area = area(window, geometry->width, geometry->height);
        }
        return facts;
    }

    // With a stacking order of 5, 9, 12, asking for 9 gives 12, asking for 12 gives an empty list,
    // and asking for 7 gives nullopt. The ids are compared at 64 bits, so one too large for X11
    // simply isn't found.
    std::optional<std::vector<std::uint64_t>> windows_above(std::uint64_t id) override
    {
        auto stacking = stacking_order();
        auto ours = std::ranges::find(stacking, id);
        if (ours == stacking.end())
            return std::nullopt;
        return std::vector<std::uint64_t>(std::next(ours), stacking.end());
    }

    std::string title(std::uint64_t id) override
    {
        if (id == 0 || id > UINT32_MAX)
            return {};
        auto window = static_cast<xcb_window_t>(id);
        auto text = property_bytes(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
        // Only a missing or mistyped _NET_WM_NAME leads here; one that is present but empty stands
        // as the title.
        if (!text) {
            xcb_atom_t type = XCB_ATOM_NONE;
            // WM_NAME may come in several encodings, so any type is accepted and the actual one
            // decides whether Latin-1 has to be converted.
            text = property_bytes(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, &type);
            if (text && type == XCB_ATOM_STRING)
                text = latin1_to_utf8(*text);
        }
        return text ? title_text(*text) : std::string();
    }

    std::optional<std::string> image_path(std::uint32_t pid) override { return window_detector::process_image_path(pid); }

    // Success means that the X server accepted the requests. A window manager may still decline
    // them, so callers who need certainty must look at the stacking again.
    Result<void> put_on_top(std::uint64_t id) override
    {
        if (id == 0 || id > UINT32_MAX)
            return Error("no such window");
        auto window = static_cast<xcb_window_t>(id);
        // The messages below go to the root and only carry the window's id as data, so the server
        // would not report a window that is gone.
        if (!owned(xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), window), nullptr)))
            return Error("no such window");
        if (values(m_root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty()) {
            // Without a window manager the window restacks itself.
            std::uint32_t const mode = XCB_STACK_MODE_ABOVE;
            // Checking the request waits for the server's verdict and also sends what is buffered,
            // so no separate flush is needed.
            auto error = owned(xcb_request_check(c(), xcb_configure_window_checked(c(), window, XCB_CONFIG_WINDOW_STACK_MODE, &mode)));
            if (error)
                return Error("the window could not be raised");
            return {};
        }
        // The state keeps the window above normal ones, and the restack then raises it. A failure
        // here returns at once and no restack is sent. The source comes last in this message but
        // first in the next.
        KY_TRY_VOID(send_to_window_manager(window, atom("_NET_WM_STATE"), { STATE_ADD, atom("_NET_WM_STATE_ABOVE"), XCB_ATOM_NONE, STACK_SOURCE_PAGER }));
        // Restack above every sibling: source, no sibling, Above.
        return send_to_window_manager(window, atom("_NET_RESTACK_WINDOW"), { STACK_SOURCE_PAGER, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE, 0 });
    }

private:
    xcb_connection_t* c() const { return m_connection.get(); }

    // Atoms are interned once per connection: a walk asks for the same ones of every window.
    xcb_atom_t atom(char const* name)
    {
        auto known = m_atoms.find(name);
        if (known != m_atoms.end())
            return known->second;
        auto atom = x_connection::intern(c(), name);
        // A failed lookup is not remembered, so the next call asks the server again.
        if (atom != XCB_ATOM_NONE)
            m_atoms.emplace(name, atom);
        return atom;
    }

    std::optional<std::string> property_bytes(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, xcb_atom_t* actual_type = nullptr)
    {
        return x_connection::property_bytes(c(), window, property, type, actual_type);
    }

    // Empty when the property is absent, has another type or could not be read, so test for that
    // before indexing.
    std::vector<std::uint32_t> values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) { return x_connection::property_words(c(), window, property, type); }

    bool on_other_desktop(xcb_window_t window)
    {
        auto desktop = values(window, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
        auto current = values(m_root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
        // A window counts as elsewhere only when both numbers are known: desktop 2 with 0 current
        // gives true, while a missing property on either side gives false.
        return !desktop.empty() && !current.empty() && desktop[0] != ALL_DESKTOPS && desktop[0] != current[0];
    }

    // Falls back to Whole when the region can't be learned, so a window is taken to receive clicks
    // unless the server says otherwise.
    InputShape input_shape(xcb_window_t window, std::uint16_t width, std::uint16_t height)
    {
        if (!m_shape)
            return InputShape::Whole;
        auto reply = owned(xcb_shape_get_rectangles_reply(c(), xcb_shape_get_rectangles(c(), window, XCB_SHAPE_SK_INPUT), nullptr));
        if (!reply)
            return InputShape::Whole;
        auto count = xcb_shape_get_rectangles_rectangles_length(reply.get());
        if (count == 0)
            return InputShape::Empty;
        // The server keeps a region as bands, so a whole window is one rectangle.
        auto const* first = xcb_shape_get_rectangles_rectangles(reply.get());
        // The rectangle may reach past the window, since a default region includes the border: at
        // 800 by 600 with a border of 2 it starts at -2, -2 and measures 804 by 604. One of 800 by
        // 300 at 0, 0 is Partial. The sums are computed as int, so 16-bit sizes can't overflow.
        bool whole = count == 1 && first->x <= 0 && first->y <= 0 && first->x + first->width >= width && first->y + first->height >= height;
        return whole ? InputShape::Whole : InputShape::Partial;
    }

    // The window's rectangle on the root, less the invisible margin a
    // client-side decorated window draws its shadow in.
    std::optional<Area> area(xcb_window_t window, std::uint16_t width, std::uint16_t height)
    {
        // Geometry gives a position relative to the parent, which is often the window manager's
        // frame, so the window's own origin is translated to the root instead.
        auto place = owned(xcb_translate_coordinates_reply(c(), xcb_translate_coordinates(c(), window, m_root, 0, 0), nullptr));
        if (!place)
            return std::nullopt;
        Area area { .x = place->dst_x, .y = place->dst_y, .width = width, .height = height };
        auto margin = values(window, atom("_GTK_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
        if (margin.size() >= 4) {
            // Left, right, top, bottom.
            area.x += margin[0];
            area.y += margin[2];
            area.width = std::max<std::int64_t>(area.width - margin[0] - margin[1], 0);
            area.height = std::max<std::int64_t>(area.height - margin[2] - margin[3], 0);
        }
        return area;
    }

    // Bottom of the stacking order first.
    std::vector<std::uint64_t> stacking_order()
    {
        // _NET_CLIENT_LIST is left out because its order is not the stacking order, which
        // windows_above depends on.
        auto windows = x_connection::stacked_windows(c(), m_root, x_connection::ClientList::Ignore);
        return { windows.begin(), windows.end() };
    }

    // Sends to the root with the substructure masks, which is where EWMH window managers listen;
    // the window field names the window meant.
    Result<void> send_to_window_manager(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 4> data)
    {
        if (type == XCB_ATOM_NONE)
            return Error("the window manager's message is unknown");
        xcb_client_message_event_t event;
        // The server receives the whole 32-byte event, so the fifth data word and the padding must
        // be zero and not leftover stack bytes.
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        std::copy(data.begin(), data.end(), event.data.data32);
        auto cookie = xcb_send_event_checked(c(), 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<char const*>(&event));
        if (owned(xcb_request_check(c(), cookie)))
            return Error("the window manager could not be asked");
        return {};
    }

    Connection m_connection;
    xcb_window_t m_root;
    bool m_shape { false };
    // Atoms belong to the server behind m_connection, so this cache must not outlive it.
    std::map<std::string, xcb_atom_t, std::less<>> m_atoms;
};

}

// Never returns null.
std::unique_ptr<Desktop> open_desktop()
{
    auto root = x_connection::open_root();
    if (!root)
        return std::make_unique<NoStackDesktop>();
    return std::make_unique<XStackDesktop>(std::move(root->connection), root->window);
}

}

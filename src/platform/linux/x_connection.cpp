/*
 * Wraps the XCB calls that the window code shares: connecting, interning atoms, reading
 * properties, and finding the stacking order and the front window. A property read comes in two
 * halves, a request that returns a cookie and an answer that waits for it, so a caller can send
 * many requests before reading the first reply; property_bytes and property_words do both at once.
 * Failures come back as nullopt, an empty list or XCB_ATOM_NONE.
 */
#include "platform/linux/x_connection.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ky::x_connection {

namespace {

// Enough for every property we read (a client list of 65,536 windows).
constexpr std::uint32_t MAX_PROPERTY_WORDS = 1 << 16;

}

// Connects to the display named by DISPLAY, one caller at a time. XCB reports failure through a
// connection in an error state, so the result must be tested with xcb_connection_has_error.
xcb_connection_t* connect(int& screen_number)
{
    static std::mutex connect_mutex;
    std::lock_guard lock(connect_mutex);
    return xcb_connect(nullptr, &screen_number);
}

xcb_atom_t intern(xcb_connection_t* connection, char const* name)
{
    // The 0 asks the server to create a name it doesn't know yet, so XCB_ATOM_NONE means that the
    // request failed, not that the name is new.
    auto reply = owned(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::optional<xcb_get_property_cookie_t> property_request(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // An atom that could not be interned sends nothing, and property_answer turns the empty cookie
    // into nullopt.
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    return xcb_get_property(connection, 0, window, property, type, 0, MAX_PROPERTY_WORDS);
}

std::optional<std::string> property_answer(xcb_connection_t* connection, std::optional<xcb_get_property_cookie_t> request, xcb_atom_t type, xcb_atom_t* actual_type)
{
    if (!request)
        return std::nullopt;
    auto reply = owned(xcb_get_property_reply(connection, *request, nullptr));
    // The server answers for an absent property with type None, and for a mismatch with the actual
    // type and no value, so both must be caught here or they would pass for an empty property.
    if (!reply || reply->type == XCB_ATOM_NONE || (type != XCB_ATOM_ANY && reply->type != type))
        return std::nullopt;
    if (actual_type)
        *actual_type = reply->type;
    auto length = xcb_get_property_value_length(reply.get());
    auto const* value = static_cast<char const*>(xcb_get_property_value(reply.get()));
    return std::string(value, value + std::max(length, 0));
}

std::optional<std::string> property_bytes(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, xcb_atom_t* actual_type)
{
    return property_answer(connection, property_request(connection, window, property, type), type, actual_type);
}

std::vector<std::uint32_t> property_words_answer(xcb_connection_t* connection, std::optional<xcb_get_property_cookie_t> request, xcb_atom_t type)
{
    auto bytes = property_answer(connection, request, type);
    std::vector<std::uint32_t> words;
    if (!bytes || bytes->size() < 4)
        return words;
    // Bytes beyond the last full word are dropped: 10 bytes give 2 words.
    words.resize(bytes->size() / 4);
    std::memcpy(words.data(), bytes->data(), words.size() * 4);
    return words;
}

std::vector<std::uint32_t> property_words(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // XCB_ATOM_NONE and XCB_ATOM_ANY are both 0, so a type that failed to intern would otherwise
    // match every type.
    if (type == XCB_ATOM_NONE)
        return {};
    return property_words_answer(connection, property_request(connection, window, property, type), type);
}

std::optional<Root> open_root()
{
    int screen_number = 0;
    Connection connection(connect(screen_number));
    if (!connection || xcb_connection_has_error(connection.get()))
        return std::nullopt;
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Steps to the screen the display string names: ":0.1" gives screen number 1 and so one step.
    // Running out of screens leaves rem at 0, and data must not be read then.
    for (int i = 0; i < screen_number && iterator.rem; ++i)
        xcb_screen_next(&iterator);
    if (!iterator.rem)
        return std::nullopt;
    xcb_window_t root = iterator.data->root;
    // The root goes out together with its connection, because the id means nothing on another
    // server.
    return Root { std::move(connection), root };
}

// Bottom window first when the order comes from the stacking property or the window tree.
// _NET_CLIENT_LIST, tried only with ClientList::Use, is in mapping order instead. The tree holds
// the root's direct children, which can be window manager frames and unmanaged popups.
std::vector<xcb_window_t> stacked_windows(xcb_connection_t* connection, xcb_window_t root, ClientList client_list)
{
    auto stacking = property_words(connection, root, intern(connection, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (!stacking.empty())
        return { stacking.begin(), stacking.end() };
    if (client_list == ClientList::Use) {
        auto clients = property_words(connection, root, intern(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        if (!clients.empty())
            return { clients.begin(), clients.end() };
    }
    auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return {};
    auto const* children = xcb_query_tree_children(tree.get());
    return { children, children + xcb_query_tree_children_length(tree.get()) };
}

std::optional<xcb_window_t> front_window(xcb_connection_t* connection, xcb_window_t root)
{
    return front_window(connection, root, intern(connection, "_NET_ACTIVE_WINDOW"));
}

std::optional<xcb_window_t> front_window(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t active_window)
{
    auto active = property_words(connection, root, active_window, XCB_ATOM_WINDOW);
    if (!active.empty()) {
        // A property that is present but holds None means that no window is active, so the focus
        // is not consulted; only a missing property leads to the fallback.
        if (active[0] == XCB_WINDOW_NONE)
            return std::nullopt;
        return active[0];
    }
    // Without a window manager the focus holder is the front window.
    auto focus = owned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // None and PointerRoot are special focus values, not windows, and focus on the root means that
    // no application window holds it.
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root)
        return std::nullopt;
    return focus->focus;
}

}

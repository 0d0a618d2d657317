#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The XCB connection and property reading that every X11 question of the
// program shares. XCB reports a failed request (a window that vanished
// meanwhile) as a value, never through a process-wide error handler.
namespace ky::x_connection {

// Opens a connection to the user's display. Connecting reads the X authority
// file through libXau, whose file-name helper keeps a static buffer, so every
// connection of the program is opened through here, one at a time. Any thread.
xcb_connection_t* connect(int& screen_number);

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// XCB's replies are malloc'd and the caller frees them.
template<typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template<typename Reply>
ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

// The atom of `name`; XCB_ATOM_NONE when the server did not answer.
xcb_atom_t intern(xcb_connection_t* connection, char const* name);

// A property's bytes when it has the wanted type (any type for XCB_ATOM_ANY);
// `actual_type` receives the type it has.
std::optional<std::string> property_bytes(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, xcb_atom_t* actual_type = nullptr);

// The same in two halves, so that many questions go out before the first
// answer is awaited: the request (none for XCB_ATOM_NONE, whose answer is
// nothing), then its answer read as property_bytes reads it.
std::optional<xcb_get_property_cookie_t> property_request(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
std::optional<std::string> property_answer(xcb_connection_t* connection, std::optional<xcb_get_property_cookie_t> request, xcb_atom_t type, xcb_atom_t* actual_type = nullptr);

// The 32-bit values of a property_request's answer, as property_words reads them.
std::vector<std::uint32_t> property_words_answer(xcb_connection_t* connection, std::optional<xcb_get_property_cookie_t> request, xcb_atom_t type);

// A property of 32-bit values of the wanted type; empty when it is absent, of
// another type, or the type is XCB_ATOM_NONE (an atom that was never interned,
// which XCB would read as "any type").
std::vector<std::uint32_t> property_words(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

// A connection to the user's display and the root window of the screen it names.
struct Root {
    Connection connection;
    xcb_window_t window;
};

// Opens a connection (through connect()) and finds its screen's root; nothing
// when there is no display to reach.
std::optional<Root> open_root();

// Whether the window manager's client list stands in for a missing stacking list.
enum class ClientList : bool {
    Ignore,
    Use,
};

// The top-level windows, bottom of the stacking order first: the window
// manager's stacking list; else its client list (in mapping order) when
// `client_list` says so; else, with no window manager, the root's children,
// which X lists bottom first. Empty when the server does not answer.
std::vector<xcb_window_t> stacked_windows(xcb_connection_t* connection, xcb_window_t root, ClientList client_list);

// The window that has the input focus: the window manager's active window, or
// without a window manager the focus holder; nothing when none has it.
std::optional<xcb_window_t> front_window(xcb_connection_t* connection, xcb_window_t root);
// The same with the atom _NET_ACTIVE_WINDOW the caller keeps.
std::optional<xcb_window_t> front_window(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t active_window);

}

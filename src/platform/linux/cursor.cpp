#include "platform/cursor.h"

#include "platform/linux/x_connection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>

#include <array>
#include <cstdlib>
#include <vector>

// XFixes tells the cursor's image whichever client set it, and reports each
// change of it; the core protocol tells the pointer, the key map and the
// windows' geometry, and reports a change of the active window and of the
// front window's properties. Every request is answered as a value or an error
// value on this connection alone, so a window that vanishes between two
// requests only gives a neutral answer.
namespace ky::platform {

namespace {

using x_connection::owned;

constexpr xcb_keysym_t ALT_L = 0xffe9;
constexpr xcb_keysym_t ALT_R = 0xffea;

// The atoms whose changes the reader follows.
struct FollowedAtoms {
    xcb_atom_t active_window { XCB_ATOM_NONE };
    xcb_atom_t name { XCB_ATOM_NONE };
    xcb_atom_t pid { XCB_ATOM_NONE };
    xcb_atom_t state { XCB_ATOM_NONE };
};

class XCursorReader final : public CursorReader {
public:
    XCursorReader(x_connection::Root root, std::vector<xcb_keycode_t> alt_keys, FollowedAtoms atoms, std::uint8_t xfixes_first_event)
        : m_root(std::move(root))
        , m_alt_keys(std::move(alt_keys))
        , m_atoms(atoms)
        , m_cursor_notify(static_cast<std::uint8_t>(xfixes_first_event + XCB_XFIXES_CURSOR_NOTIFY))
    {
        // The root tells when another window comes to the front; XFixes tells
        // every change of the cursor on the screen, whichever window set it.
        std::uint32_t const mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c(), m_root.window, XCB_CW_EVENT_MASK, &mask);
        xcb_xfixes_select_cursor_input(c(), m_root.window, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        xcb_flush(c());
    }

    Changes take_changes() override
    {
        if (xcb_connection_has_error(c()) != 0)
            return Changes::Unknown;
        bool changed = false;
        while (auto event = owned(xcb_poll_for_event(c())))
            changed = heard(*event) || changed;
        if (m_refollow) {
            follow_front();
            changed = true;
        }
        if (!m_following)
            return Changes::Unknown;
        return changed ? Changes::Some : Changes::None;
    }

    int change_fd() const override { return xcb_get_file_descriptor(c()); }

    bool cursor_shown() override
    {
        auto image = owned(xcb_xfixes_get_cursor_image_reply(c(), xcb_xfixes_get_cursor_image(c()), nullptr));
        if (!image)
            return false;
        auto const* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
        auto const length = static_cast<std::size_t>(std::max(xcb_xfixes_get_cursor_image_cursor_image_length(image.get()), 0));
        auto const count = std::min(length, static_cast<std::size_t>(image->width) * image->height);
        for (std::size_t i = 0; i < count; ++i) {
            if ((pixels[i] >> 24) != 0)
                return true;
        }
        return false;
    }

    std::optional<ScreenPoint> pointer() override
    {
        auto reply = owned(xcb_query_pointer_reply(c(), xcb_query_pointer(c(), m_root.window), nullptr));
        // The pointer on another screen of the display has no place on ours.
        if (!reply || !reply->same_screen)
            return std::nullopt;
        return ScreenPoint { reply->root_x, reply->root_y };
    }

    std::optional<ScreenPoint> front_window_centre() override
    {
        auto window = x_connection::front_window(c(), m_root.window);
        if (!window)
            return std::nullopt;
        auto geometry = owned(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), *window), nullptr));
        if (!geometry)
            return std::nullopt;
        auto const half_width = static_cast<std::int16_t>(geometry->width / 2);
        auto const half_height = static_cast<std::int16_t>(geometry->height / 2);
        auto moved = owned(xcb_translate_coordinates_reply(c(), xcb_translate_coordinates(c(), *window, m_root.window, half_width, half_height), nullptr));
        if (!moved)
            return std::nullopt;
        return ScreenPoint { moved->dst_x, moved->dst_y };
    }

    bool alt_held() override
    {
        auto keymap = owned(xcb_query_keymap_reply(c(), xcb_query_keymap(c()), nullptr));
        if (!keymap)
            return false;
        for (auto key : m_alt_keys) {
            if ((keymap->keys[key / 8] >> (key % 8)) & 1)
                return true;
        }
        return false;
    }

private:
    xcb_connection_t* c() const { return m_root.connection.get(); }

    // Whether an event changes what a pass reads. The front window's own
    // properties count only for those the game test reads: its name, process
    // and state (a window touches others on every key press).
    bool heard(xcb_generic_event_t const& event)
    {
        auto const type = static_cast<std::uint8_t>(event.response_type & 0x7f);
        if (type == m_cursor_notify)
            return true;
        switch (type) {
        case 0: // an error: the followed window went meanwhile
            return false;
        case XCB_PROPERTY_NOTIFY: {
            auto const& notify = reinterpret_cast<xcb_property_notify_event_t const&>(event);
            if (notify.window == m_root.window) {
                if (notify.atom != m_atoms.active_window)
                    return false;
                m_refollow = true;
                return true;
            }
            return notify.window == m_front
                && (notify.atom == m_atoms.name || notify.atom == XCB_ATOM_WM_NAME || notify.atom == m_atoms.pid || notify.atom == m_atoms.state);
        }
        case XCB_DESTROY_NOTIFY:
            m_refollow = true;
            return true;
        default:
            return true;
        }
    }

    // Listens to the window now in front, and no longer to the one before.
    // Without a window manager's active window there is nothing to follow.
    void follow_front()
    {
        m_refollow = false;
        auto active = x_connection::property_words(c(), m_root.window, m_atoms.active_window, XCB_ATOM_WINDOW);
        m_following = !active.empty();
        xcb_window_t const front = active.empty() ? static_cast<xcb_window_t>(XCB_WINDOW_NONE) : active[0];
        if (front == m_front)
            return;
        if (m_front != XCB_WINDOW_NONE) {
            std::uint32_t const none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c(), m_front, XCB_CW_EVENT_MASK, &none);
        }
        m_front = front;
        if (m_front != XCB_WINDOW_NONE) {
            std::uint32_t const mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c(), m_front, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_flush(c());
    }

    x_connection::Root m_root;
    std::vector<xcb_keycode_t> m_alt_keys;
    FollowedAtoms m_atoms;
    std::uint8_t m_cursor_notify;
    xcb_window_t m_front { XCB_WINDOW_NONE };
    bool m_refollow { true };
    bool m_following { false };
};

// The keys that give Alt_L or Alt_R in the keyboard's mapping.
std::vector<xcb_keycode_t> alt_keycodes(xcb_connection_t* connection)
{
    std::vector<xcb_keycode_t> keys;
    auto* symbols = xcb_key_symbols_alloc(connection);
    if (symbols == nullptr)
        return keys;
    for (auto symbol : { ALT_L, ALT_R }) {
        auto* codes = xcb_key_symbols_get_keycode(symbols, symbol);
        for (auto* code = codes; code != nullptr && *code != XCB_NO_SYMBOL; ++code)
            keys.push_back(*code);
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    return keys;
}

}

Result<std::unique_ptr<CursorReader>> open_cursor_reader()
{
    auto root = x_connection::open_root();
    if (!root)
        return Error("no X display");
    auto* connection = root->connection.get();
    auto const* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (extension == nullptr || !extension->present)
        return Error("the X server has no XFixes");
    auto version = owned(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    // The cursor image came with version 2.
    if (!version || version->major_version < 2)
        return Error("the X server's XFixes cannot tell the cursor image");
    auto alt_keys = alt_keycodes(connection);
    FollowedAtoms const atoms { .active_window = x_connection::intern(connection, "_NET_ACTIVE_WINDOW"),
        .name = x_connection::intern(connection, "_NET_WM_NAME"),
        .pid = x_connection::intern(connection, "_NET_WM_PID"),
        .state = x_connection::intern(connection, "_NET_WM_STATE") };
    return std::unique_ptr<CursorReader>(std::make_unique<XCursorReader>(std::move(*root), std::move(alt_keys), atoms, extension->first_event));
}

}

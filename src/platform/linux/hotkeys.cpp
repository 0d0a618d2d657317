#include "platform/hotkeys.h"

#include "platform/hotkey_grabs.h"
#include "platform/linux/x_connection.h"
#include "platform/unique_fd.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ky::hotkeys {

struct HotkeySlot::Run {
    std::atomic<bool> running { true };
    platform::UniqueFd wake; // written by stop() so that the thread ends at once
};

namespace {

using hotkey_grabs::X_CONTROL;
using hotkey_grabs::X_MOD1;
using hotkey_grabs::X_MOD4;
using hotkey_grabs::X_SHIFT;

constexpr std::uint32_t NUM_LOCK_KEYSYM = 0xFF7F;
constexpr std::uint8_t BAD_ACCESS = 10;
// The modifiers a hotkey is told apart by; Lock and Num Lock never count.
constexpr std::uint16_t HOTKEY_STATE_MASK = X_SHIFT | X_CONTROL | X_MOD1 | X_MOD4;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

struct Grab {
    xcb_keycode_t keycode;
    std::uint16_t state;
    bool operator==(Grab const&) const = default;
};

// The keycodes that carry `keysym` anywhere in the keyboard map.
std::vector<std::uint8_t> keycodes_of(xcb_key_symbols_t* symbols, std::uint32_t keysym)
{
    std::vector<std::uint8_t> keycodes;
    auto list = x_connection::owned(xcb_key_symbols_get_keycode(symbols, keysym));
    for (xcb_keycode_t const* code = list.get(); code != nullptr && *code != XCB_NO_SYMBOL; ++code)
        keycodes.push_back(*code);
    return keycodes;
}

std::uint16_t find_num_lock(xcb_connection_t* connection, xcb_key_symbols_t* symbols)
{
    auto reply = x_connection::owned(xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply)
        return 0;
    xcb_keycode_t const* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    int const length = xcb_get_modifier_mapping_keycodes_length(reply.get());
    std::vector<std::uint8_t> map(codes, codes + std::max(length, 0));
    return hotkey_grabs::num_lock_bit(map, reply->keycodes_per_modifier, keycodes_of(symbols, NUM_LOCK_KEYSYM));
}

// The keys of one binding on this desktop's root window, held while the
// thread runs.
class KeyGrabber {
public:
    KeyGrabber(xcb_connection_t* connection, xcb_window_t root)
        : m_connection(connection)
        , m_root(root)
        , m_symbols(xcb_key_symbols_alloc(connection))
    {
        if (m_symbols)
            m_num_lock = find_num_lock(connection, m_symbols.get());
    }

    // Grabs every keycode of the key under every lock state; all or nothing.
    Outcome grab(std::size_t binding, Key key)
    {
        auto keysym = hotkey_grabs::keysym_of(key.virtual_key);
        if (!keysym || !m_symbols)
            return Outcome::Taken;
        auto keycodes = keycodes_of(m_symbols.get(), *keysym);
        if (keycodes.empty())
            return Outcome::Taken;
        std::vector<Grab> grabs;
        for (std::uint8_t keycode : keycodes) {
            for (std::uint16_t state : hotkey_grabs::grab_states(hotkey_grabs::x_modifiers(key.modifiers), m_num_lock))
                grabs.push_back({ keycode, state });
        }
        // The server lets a client grab its own keys again: an earlier binding's
        // keys are taken for this one.
        for (auto const& grab : grabs) {
            if (std::find_if(m_held.begin(), m_held.end(), [&](auto const& held) { return held.second == grab; }) != m_held.end())
                return Outcome::Taken;
        }
        std::vector<xcb_void_cookie_t> cookies;
        for (auto const& grab : grabs)
            cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root, grab.state, grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool refused = false;
        for (auto cookie : cookies) {
            auto error = x_connection::owned(xcb_request_check(m_connection, cookie));
            // BadAccess: another client holds the keys. Any other error leaves
            // the key unusable just the same.
            if (error)
                refused = true;
        }
        if (refused) {
            // Giving back a grab this client never got leaves the other client's alone.
            for (auto const& grab : grabs)
                xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.state);
            xcb_flush(m_connection);
            return Outcome::Taken;
        }
        for (auto const& grab : grabs)
            m_held.emplace_back(binding, grab);
        return Outcome::Registered;
    }

    // The binding that a press of `keycode` in `state` belongs to.
    std::optional<std::size_t> binding_of(xcb_keycode_t keycode, std::uint16_t state) const
    {
        std::uint16_t const wanted = state & HOTKEY_STATE_MASK;
        for (auto const& [binding, grab] : m_held) {
            if (grab.keycode == keycode && (grab.state & HOTKEY_STATE_MASK) == wanted)
                return binding;
        }
        return std::nullopt;
    }

    // Gives every key back and waits until the server has done so.
    void release_all()
    {
        for (auto const& held : m_held)
            xcb_ungrab_key(m_connection, held.second.keycode, m_root, held.second.state);
        m_held.clear();
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    KeySymbols m_symbols;
    std::uint16_t m_num_lock { 0 };
    std::vector<std::pair<std::size_t, Grab>> m_held;
};

enum class Woken : std::uint8_t {
    Stop,
    Events,
    DesktopGone,
};

Woken wait_for_wake(HotkeySlot::Run& run, int x_fd)
{
    std::array<pollfd, 2> fds { pollfd { run.wake.get(), POLLIN, 0 }, pollfd { x_fd, POLLIN, 0 } };
    // Without a wake-up descriptor the stop is noticed within 50 ms.
    int const timeout_ms = run.wake ? -1 : 50;
    while (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
        if (errno != EINTR)
            return Woken::DesktopGone;
    }
    if (!run.running.load() || (fds[0].revents & POLLIN) != 0)
        return Woken::Stop;
    return Woken::Events;
}

void wait_for_stop(HotkeySlot::Run& run)
{
    while (run.running.load() && wait_for_wake(run, -1) != Woken::Stop) { }
}

// Runs the actions of the pressed keys until stopped; false when the desktop went away.
bool serve_keys(HotkeySlot::Run& run, xcb_connection_t* connection, KeyGrabber const& grabber, std::vector<Binding> const& bindings)
{
    hotkey_grabs::RepeatFilter repeats;
    int const x_fd = xcb_get_file_descriptor(connection);
    while (run.running.load()) {
        while (auto event = x_connection::owned(xcb_poll_for_event(connection))) {
            std::uint8_t const type = event->response_type & 0x7F;
            if (type == XCB_KEY_PRESS) {
                auto const* press = reinterpret_cast<xcb_key_press_event_t const*>(event.get());
                if (!repeats.press(press->detail, press->time))
                    continue;
                auto binding = grabber.binding_of(press->detail, press->state);
                if (binding && bindings[*binding].action)
                    bindings[*binding].action();
            } else if (type == XCB_KEY_RELEASE) {
                auto const* release = reinterpret_cast<xcb_key_release_event_t const*>(event.get());
                repeats.release(release->detail, release->time);
            }
            // Errors of requests nobody checks and every other event are dropped.
        }
        if (xcb_connection_has_error(connection))
            return false;
        xcb_flush(connection);
        if (wait_for_wake(run, x_fd) == Woken::Stop)
            break;
    }
    return true;
}

void run_thread(HotkeySlot::Run& run, std::vector<Binding> const& bindings, Listener& listener) noexcept
{
    pthread_setname_np(pthread_self(), "hotkeys");
    auto root = x_connection::open_root();
    if (!root) {
        // No desktop to hold the keys on: none of them can be had.
        for (auto const& binding : bindings) {
            if (binding.key.virtual_key != 0)
                listener.tried(binding, Outcome::Taken);
        }
        wait_for_stop(run);
        listener.released();
        return;
    }
    xcb_connection_t* connection = root->connection.get();
    KeyGrabber grabber(connection, root->window);
    for (std::size_t at = 0; at < bindings.size(); ++at) {
        if (bindings[at].key.virtual_key == 0)
            continue;
        listener.tried(bindings[at], grabber.grab(at, bindings[at].key));
    }
    if (!serve_keys(run, connection, grabber, bindings)) {
        // The X server is gone and the keys with it; nothing to give back.
        run.running.store(false);
        return;
    }
    grabber.release_all();
    listener.released();
}

}

HotkeySlot::~HotkeySlot() { stop(); }

Result<bool> HotkeySlot::start(std::vector<Binding> bindings, std::shared_ptr<Listener> listener)
{
    std::lock_guard lock(m_mutex);
    if (m_run && m_run->running.load())
        return false;
    // A thread that ended when its desktop went away is done already.
    if (m_thread.joinable())
        m_thread.join();
    auto run = std::make_shared<Run>();
    run->wake = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    try {
        m_thread = std::thread([run, bindings = std::move(bindings), listener = std::move(listener)]() noexcept { run_thread(*run, bindings, *listener); });
    } catch (std::system_error const&) {
        m_run.reset();
        return Error("failed to spawn thread");
    }
    m_run = std::move(run);
    return true;
}

void HotkeySlot::stop()
{
    std::shared_ptr<Run> run;
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        run = std::move(m_run);
        thread = std::move(m_thread);
    }
    if (run) {
        run->running.store(false);
        std::uint64_t const one = 1;
        if (run->wake)
            (void)!::write(run->wake.get(), &one, sizeof one); // a full counter wakes the thread just the same
    }
    if (thread.joinable())
        thread.join();
}

bool HotkeySlot::running() const
{
    std::lock_guard lock(m_mutex);
    return m_run && m_run->running.load();
}

}

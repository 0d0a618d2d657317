#pragma once

#include "base/result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// System-wide hotkeys: the reader of the key texts the Keybinds page writes and
// the thread that holds the keys on the desktop, whatever window has the focus.
// Keys are written as the page stores them: a modifier mask and a Windows
// virtual-key code, whatever desktop runs the program.
namespace ky::hotkeys {

// The modifier bits of a key.
inline constexpr std::uint32_t MOD_ALT = 0x1;
inline constexpr std::uint32_t MOD_CONTROL = 0x2;
inline constexpr std::uint32_t MOD_SHIFT = 0x4;
inline constexpr std::uint32_t MOD_WIN = 0x8;

struct Key {
    std::uint32_t modifiers { 0 };
    std::uint32_t virtual_key { 0 }; // 0: no key

    bool operator==(Key const&) const = default;
};

// Reads a key text such as "Ctrl+Alt+R": tokens joined by "+", each trimmed of
// white space; the modifiers alt, ctrl or control, shift, win or super in any
// case, anywhere and repeated; exactly the key names the Keybinds page writes
// (upper-cased). The last key token counts. Nothing when the text holds no key,
// an empty token or a name that is not a key. Any thread.
std::optional<Key> parse_key(std::string_view text);

// One hotkey handed to the hotkey thread.
struct Binding {
    std::string id; // names the binding in the log and in the status
    std::string detail; // kept with the binding for whoever registered it; not used here
    std::function<void()> action; // called on the hotkey thread
    Key key; // a virtual key of 0: never registered nor reported
};

enum class Outcome : std::uint8_t {
    Registered,
    Taken, // another program holds the keys, or this keyboard has no such key
};

// What the hotkey thread reports, on that thread.
class Listener {
public:
    virtual ~Listener() = default;
    // After trying to register a binding that has a key, in list order.
    virtual void tried(Binding const& binding, Outcome outcome) = 0;
    // After the keys were given back, when the thread was stopped.
    virtual void released() = 0;
};

// Holds the running hotkey thread. Any thread; the mutex is held only while the
// slot is read or replaced, never while the thread is awaited.
class HotkeySlot {
public:
    HotkeySlot() = default;
    ~HotkeySlot();
    HotkeySlot(HotkeySlot const&) = delete;
    HotkeySlot& operator=(HotkeySlot const&) = delete;

    // Starts a thread ("hotkeys") that registers the bindings with `listener`
    // and runs their actions while it runs: true. A running thread is never
    // replaced: the new bindings are then dropped and false answered. Fails when
    // no thread can be made.
    Result<bool> start(std::vector<Binding> bindings, std::shared_ptr<Listener> listener);

    // Stops the thread, which gives its keys back, and waits for it; returns
    // within a moment. An empty slot does nothing. Never from an action.
    void stop();

    // Whether a thread runs (it ends by itself only when the desktop went away).
    bool running() const;

    // What one thread and its stopper share.
    struct Run;

private:
    mutable std::mutex m_mutex; // guards m_run and m_thread
    std::shared_ptr<Run> m_run; // guarded by m_mutex; shared with the thread
    std::thread m_thread; // guarded by m_mutex
};

}

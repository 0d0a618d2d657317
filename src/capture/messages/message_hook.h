#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace ky::capture {

// Receives every raw game message of 3 bytes or more (length prefix included)
// before any decoder sees it. Runs on the capture dispatcher's thread, so it
// must not block for long. Shared: the slot and each caller hold it.
using MessageHook = std::shared_ptr<const std::function<void(std::span<const std::uint8_t>)>>;

// Installs a hook, or clears the slot with nullptr. Any thread.
void set_message_hook(MessageHook hook);

// A copy of the hook handle, taken under the slot's read lock; nullptr when the
// slot is empty. Any thread.
MessageHook message_hook();

// One caller's copy of the hook, taken again only when the slot has changed
// since: a message costs one atomic read instead of the slot's lock and a
// shared handle's two counts. A hook set or cleared before a call of current()
// is the one that call gives. Owned and called by one thread.
class CachedMessageHook {
public:
    // The hook installed now; null when the slot is empty.
    std::function<void(std::span<const std::uint8_t>)> const* current();

private:
    std::uint64_t m_version { 0 }; // the slot's version m_hook was taken at; 0: never taken
    MessageHook m_hook;
};

}

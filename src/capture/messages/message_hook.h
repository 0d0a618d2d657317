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

}

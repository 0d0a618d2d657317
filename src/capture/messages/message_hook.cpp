#include "capture/messages/message_hook.h"

#include "base/rw_lock.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace ky::capture {

namespace {

struct HookSlot {
    RwLock lock; // guards hook
    MessageHook hook; // guarded by lock
    // Counts the changes of hook, from 1; raised under lock, after the change.
    std::atomic<std::uint64_t> version { 1 };
};

HookSlot& slot()
{
    static HookSlot the_slot;
    return the_slot;
}

}

void set_message_hook(MessageHook hook)
{
    auto& the_slot = slot();
    std::unique_lock lock(the_slot.lock);
    the_slot.hook = std::move(hook);
    the_slot.version.fetch_add(1, std::memory_order_release);
}

MessageHook message_hook()
{
    auto& the_slot = slot();
    std::shared_lock lock(the_slot.lock);
    return the_slot.hook;
}

std::function<void(std::span<const std::uint8_t>)> const* CachedMessageHook::current()
{
    // The version is read before the hook: a change in between is taken again next time.
    std::uint64_t const version = slot().version.load(std::memory_order_acquire);
    if (version != m_version) {
        m_hook = message_hook();
        m_version = version;
    }
    return m_hook.get();
}

}

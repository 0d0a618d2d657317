#include "capture/messages/message_hook.h"

#include "base/rw_lock.h"

#include <mutex>
#include <shared_mutex>

namespace ky::capture {

namespace {

struct HookSlot {
    RwLock lock; // guards hook
    MessageHook hook; // guarded by lock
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
}

MessageHook message_hook()
{
    auto& the_slot = slot();
    std::shared_lock lock(the_slot.lock);
    return the_slot.hook;
}

}

#include "combat/store/core/store_core.h"

#include "logging/log.h"

#include <cassert>
#include <exception>

namespace ky::combat {

void StoreCore::set_reset_listener(std::function<void()> listener)
{
    std::unique_lock lock(m_reset_listener_lock);
    m_reset_listener = std::make_shared<std::function<void()>>(std::move(listener));
}

void StoreCore::notify_reset_listener()
{
    // The listener takes the calculator's mutex and then the store's locks, so
    // calling it under any store lock could deadlock.
    assert(store_locks::held() == 0);
    std::shared_ptr<std::function<void()>> listener;
    {
        std::shared_lock lock(m_reset_listener_lock);
        listener = m_reset_listener;
    }
    if (!listener || !*listener)
        return;
    // The listener runs on the clearing thread (the capture dispatcher's); a
    // fault in it must not stop the clearing that follows.
    try {
        (*listener)();
    } catch (std::exception const& error) {
        KY_ERROR("reset listener failed: {}", error.what());
    } catch (...) {
        KY_ERROR("reset listener failed");
    }
}

}

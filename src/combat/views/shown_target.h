#pragma once

#include "combat/entity_id.h"

#include <atomic>

namespace ky::combat {

// The target the live meter shows, where the details context reads it without
// waiting for the calculator: the calculator sets it at every snapshot and
// when it forgets its fight, and the application's reset listener sets 0
// before the store clears itself. Shared by the calculator and the
// application's state, which outlive every reader. Any thread.
class ShownTarget {
public:
    EntityId get() const { return m_target.load(std::memory_order_acquire); }
    void set(EntityId target) { m_target.store(target, std::memory_order_release); }

private:
    std::atomic<EntityId> m_target { 0 };
};

}

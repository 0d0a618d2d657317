#pragma once

#include "combat/store/buffs/abnormal.h"
#include "combat/store/buffs/buffs_read.h"
#include "data_files/abnormal_stacks.h"

namespace ky::combat {

// The buff tracker's inputs: the capture dispatcher's messages and records,
// and the stack limits of start-up.
class BuffsWrite : public BuffsRead {
public:
    explicit BuffsWrite(StoreCore& core)
        : BuffsRead(core)
        , m_core(core)
    {
    }

    // On the capture dispatcher's thread. Every message passes first, whatever
    // its kind, at the event clock's now: once a minute the pieces that ended
    // 30 minutes before go, and a message whose length prefix is sound moves
    // the tracker on to its time. Then each buff record the message's decoders
    // give is applied at that time.
    void pass(bool sound_prefix);
    void apply(AbnormalMessage const& message);
    // The stack limits of abnormals.json, set at start-up (replacing any
    // before). Any thread.
    void set_stack_limits(abnormal_stacks::StackLimits const& limits);
    // Runs `function` on the tracker under the buffs mutex, for tests.
    template<typename F>
    decltype(auto) with_tracker(F&& function)
    {
        return m_core.with_buffs(std::forward<F>(function));
    }

private:
    StoreCore& m_core;
};

}

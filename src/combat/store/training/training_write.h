#pragma once

#include "combat/store/training/training_read.h"

#include <cstdint>

namespace ky::combat {

// The training settings of the settings page. Any thread.
class TrainingWrite : public TrainingRead {
public:
    explicit TrainingWrite(StoreCore& core)
        : TrainingRead(core)
        , m_core(core)
    {
    }

    // Turns train mode on or off. A change of mode restarts the attempt and
    // clears the limit flag; turning it on while a time limit is set also drops
    // the training targets' records and counts a data change.
    void set_train_mode(bool train);
    // Closes an attempt whose time ran out without a further hit, once: its
    // records are pinned to the attempt's window, the limit counts as reached
    // and a data change is counted. A timed pass calls it after the meter's
    // snapshot. Any thread.
    void close_ran_out_attempt();
    // The training settings in ms. A value below 1 turns its rule off (0); a
    // value past a day counts as a day. A new time limit restarts the running
    // attempt and clears the limit flag; a new auto-reset time forgets the last
    // training hit.
    void set_train_time_limit_ms(std::int64_t ms);
    void set_train_auto_reset_ms(std::int64_t ms);
    // The training step of the user's reset: the running attempt starts again
    // with the next hit and the limit flag clears.
    void restart_attempt();

private:
    StoreCore& m_core;
};

}

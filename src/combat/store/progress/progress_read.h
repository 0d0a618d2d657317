#pragma once

#include "combat/store/progress/progress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ky::combat {

class StoreCore;

// The local character's day and week figures and its inventory. Any thread.
class ProgressRead {
public:
    explicit ProgressRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // The figures as they stand now (the event clock), the daily and weekly
    // turnovers applied; a copy taken under the read lock.
    ProgressView progress_view() const;
    // The odyle energy with the name of the character it belongs to (none when
    // the store names nobody); none while no energy was reported. One short
    // read, without the copies of progress_view.
    std::optional<std::pair<OdyleEnergy, std::optional<std::string>>> odyle_energy() const;
    // The end of the membership in Unix ms (0: none); none before the game said.
    std::optional<std::int64_t> membership_end() const;

private:
    StoreCore const& m_core;
};

}

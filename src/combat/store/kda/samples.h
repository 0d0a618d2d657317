#pragma once

#include "combat/store/core/store_records.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// Runs of timed samples: the stretch of a fight that led up to a moment.
namespace ky::samples {

// The longest gap between two samples of one run, and between the newest
// sample of a run and the moment it leads to.
inline constexpr std::int64_t RUN_GAP_MS = 15'000;
// Samples stamped up to this long after the moment still belong to it: the
// game may stamp the killing blow after the death it caused.
inline constexpr std::int64_t LATE_MS = 1'000;

// The newest run of `queue` (oldest first; each Sample has a time `at`) that
// leads up to `at`, newest first: samples later than at + LATE_MS are skipped,
// then samples are kept while each lies at most RUN_GAP_MS before the one kept
// before it (the first one compared with `at`); the first larger gap ends the
// run. An absent queue gives an empty run. Pure; any thread.
template<typename Sample>
std::vector<Sample> recent_run(std::optional<std::deque<Sample>> queue, std::int64_t at)
{
    std::vector<Sample> run;
    if (!queue)
        return run;
    std::int64_t const latest = combat::saturating_sum(at, LATE_MS);
    std::int64_t previous = at;
    for (auto sample = queue->rbegin(); sample != queue->rend(); ++sample) {
        if (sample->at > latest)
            continue;
        if (combat::saturating_sub(previous, sample->at) > RUN_GAP_MS)
            break;
        run.push_back(*sample);
        previous = sample->at;
    }
    return run;
}

}

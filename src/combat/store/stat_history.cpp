/*
 * Folds stat snapshots into a baseline: a whole snapshot replaces it, a partial one overwrites
 * just the ids it carries.
 */
#include "combat/store/stat_history.h"

namespace ky::combat {

void StatHistory::apply_change(StatBaseline& baseline, StatSnapshot const& snapshot)
{
    if (snapshot.whole) {
        baseline.stats.clear();
        for (auto const& [id, value] : snapshot.stats)
            baseline.stats[id] = value;
        baseline.complete = true;
        // With no entity held, the next partial snapshot that names one adopts these stats instead
        // of clearing them.
        baseline.entity.reset();
        return;
    }
    if (snapshot.has_entity && baseline.entity != snapshot.entity) {
        // Another character's figures say nothing about this one's.
        if (baseline.entity) {
            baseline.stats.clear();
            baseline.complete = false;
        }
        baseline.entity = snapshot.entity;
    }
    for (auto const& [id, value] : snapshot.stats)
        baseline.stats[id] = value;
}

}

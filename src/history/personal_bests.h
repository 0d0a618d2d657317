#pragma once

// The personal bests per encounter (one character against one boss): the fastest
// fight, the highest own DPS and the highest party DPS drawn from the saved fights,
// and the outcome counts of the encounter's fights that the pruning removed. Lives
// in memory in the history store under its bests mutex and on disk in
// personal_bests.json. Not thread-safe by itself: the store's mutex guards it.

#include "history/summary_records.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ky::history {

class PersonalBests {
public:
    // Reads the bests file; never fails. A missing file gives no bests; a file that
    // does not parse is kept beside it as personal_bests.json.bad (WARN) and gives
    // no bests.
    static PersonalBests load(std::filesystem::path const& path);
    // Writes the whole file through the atomic write; a failure is logged at WARN
    // "Personal bests not written: {}" and the bests stay in memory.
    void save(std::filesystem::path const& path) const;

    // Offers every listed fight; true when any slot changed.
    bool offer(std::vector<FightSummary> const& summaries);
    // Counts a pruned fight's outcome in its encounter.
    void archive_fight(FightSummary const& summary);
    // Clears every slot set by this fight; true when any changed.
    bool forget_fight(std::string_view fight_id);
    // The fight id of every filled slot.
    std::unordered_set<std::string> fight_ids() const;
    // Every encounter in key order.
    std::vector<Encounter> encounters() const;

    BestsFile const& file() const { return m_file; }

private:
    BestsFile m_file;
};

}

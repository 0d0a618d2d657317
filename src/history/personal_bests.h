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

// "{myName}|{myServer}|{dungeonId}|{mobCode}", nothing escaped: a "|" inside the
// name stays as it is. Pure.
std::string encounter_key(FightSummary const& summary);

class PersonalBests {
public:
    // Reads the bests file; never fails. A missing file gives no bests. A file that
    // cannot be read or does not parse gives no bests too, after a WARN; one that
    // does not parse is first copied beside it as personal_bests.json.bad, and
    // while that copy could not be made, save() leaves the file alone.
    static PersonalBests load(std::filesystem::path const& path);
    // Writes the whole file, compact, through the atomic write. A failure is logged
    // at WARN "Personal bests not written: {}" and the bests stay in memory; the
    // next save tries again.
    void save(std::filesystem::path const& path);

    // Offers the listed fights (newest first) to the bests of their encounters; true
    // when anything changed, an encounter made or its descriptive fields renewed
    // included.
    bool update_from_summaries(std::vector<FightSummary> const& summaries);
    // Counts a pruned fight's outcome in its encounter, making the encounter when
    // needed.
    void archive_fight(FightSummary const& summary);
    // Empties every slot that this fight holds; true when any was emptied.
    // Encounters stay, with their counts.
    bool forget_fight(std::string_view fight_id);
    // The fight id of every filled slot.
    std::unordered_set<std::string> fight_ids() const;
    // Copies of every encounter, in key order.
    std::vector<Encounter> encounters() const;

    BestsFile const& file() const { return m_file; }

private:
    BestsFile m_file;
    // Set while an unparsable bests file is on disk that could not be copied aside.
    bool m_keep_unreadable_file { false };
};

}

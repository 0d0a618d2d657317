/*
 * Gathers what the meter's rows need from the store into one plain value, so later work on it
 * holds no lock. copy_state runs inside a single read and picks the rows whose skills matter
 * before skills_of_rows walks the chosen targets. The heal, profile and stagger services are asked
 * once that read has ended.
 */
#include "combat/views/meter_input.h"

#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_read.h"
#include "combat/store/stagger/stagger_read.h"
#include "combat/store/targets/targets_read.h"

namespace ky::combat {

namespace {

// Walking every skill entry of the chosen targets costs milliseconds on a long
// session, so only the rows the fold rules can look at are walked.
HashMap<EntityId, HashSet<std::uint32_t>> skills_of_rows(
    StorageState const& state, HashSet<EntityId> const& chosen, std::vector<EntityId> const& rows)
{
    HashMap<EntityId, HashSet<std::uint32_t>> skills;
    for (EntityId target : chosen) {
        auto record = state.targets.records.find(target);
        if (record == state.targets.records.end())
            continue;
        for (EntityId row : rows) {
            auto actor = record->second.actors.find(row);
            if (actor == record->second.actors.end())
                continue;
            // A row found on several chosen targets gets the union of its codes; a row found on
            // none gets no entry.
            HashSet<std::uint32_t>& codes = skills[row];
            // Only the first part of the key is kept, so entries that differ in the second part
            // count as one code.
            for (auto const& [key, skill] : actor->second.skills)
                codes.insert(key.first);
        }
    }
    return skills;
}

void copy_state(StorageState const& state, MeterRowsQuery const& query, MeterRowsInput& input)
{
    std::vector<EntityId> with_skills;
    // Class folding compares untagged rows too, so when it is possible every row's skills are
    // collected.
    bool classes_can_fold = query.dungeon >= 1 && state.party.roster.size() >= 2;
    for (EntityId row : query.row_ids) {
        if (state.entities.player_entities.contains(row))
            input.players.insert(row);
        auto tags = state.entities.entity_tags.find(row);
        bool tagged = tags != state.entities.entity_tags.end() && !tags->second.empty();
        if (tagged)
            input.tags.emplace(row, tags->second);
        if (tagged || classes_can_fold)
            with_skills.push_back(row);
    }
    input.skills = skills_of_rows(state, query.chosen, with_skills);
    input.roster = HashMap<std::string, RosterEntry>(state.party.roster.begin(), state.party.roster.end());
    input.local_name = state.identity.local_name;
    input.train_limit_on = state.training.time_limit_ms > 0 && state.training.mode;
    // Both ends are inclusive: a span of equal start and end still takes a death at that very
    // time.
    if (query.span.end >= query.span.start) {
        for (DeathRecord const& death : state.deaths.ring) {
            if (death.at >= query.span.start && death.at <= query.span.end)
                input.deaths.push_back(death);
        }
    }
    // An id of 0 means no single target is chosen, so it never counts as killed.
    input.chosen_killed = query.chosen_id != 0 && state.targets.killed.contains(query.chosen_id);
}

}

MeterRowsInput copy_meter_rows_input(DataStorage const& store, MeterRowsQuery const& query)
{
    MeterRowsInput input;
    store.read([&](StorageState const& state) { copy_state(state, query, input); });
    // These calls come after the read above, so their figures can include changes made since the
    // state was copied.
    input.heals = store.targets().heals_in_window(query.span.start, query.span.end);
    input.profile = store.identity().local_profile();
    input.stagger = store.stagger().stagger_rows(query.span.start, query.span.end, query.chosen);
    return input;
}

}

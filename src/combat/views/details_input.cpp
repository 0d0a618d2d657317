/*
 * Copies what the skill details of one target need out of the store, inside a single read
 * callback. copy_details_input fills the parts both forms share, and copy_full_form adds heals,
 * deaths and maximum HP for the full form. The record has to be copied first, because its first
 * and last hit times bound the heals and deaths.
 */
#include "combat/views/details_input.h"

#include "combat/store/core/data_storage.h"

namespace ky::combat {

namespace {

// Deaths this long after the last hit still belong to the fight.
constexpr std::int64_t DEATH_GRACE_MS = 5'000;

// Both ends are inclusive. A healer or skill with no hit in the span gets no entry at all, because
// the result is touched only after the empty check.
HashMap<EntityId, HealRecord> heals_in_span(HashMap<EntityId, HealRecord> const& heals, std::int64_t first, std::int64_t last)
{
    HashMap<EntityId, HealRecord> found;
    for (auto const& [healer, record] : heals) {
        for (auto const& [key, skill] : record.skills) {
            HealSkillEntry kept;
            for (HealHit const& hit : skill.hits) {
                if (hit.at >= first && hit.at <= last)
                    kept.hits.push_back(hit);
            }
            if (kept.hits.empty())
                continue;
            HealRecord& copy = found[healer];
            copy.actor = record.actor;
            copy.skills.emplace(key, std::move(kept));
        }
    }
    return found;
}

void copy_full_form(StorageState const& state, EntityId target, DetailsInput& input)
{
    std::int64_t first = input.record.first_ms;
    std::int64_t last = input.record.last_ms;
    // All three must hold: a positive time limit, training mode on, and a target that is a dummy
    // or has had its HP restored.
    input.local_heals_only = state.training.time_limit_ms > 0 && state.training.mode
        && (state.entities.dummies.contains(target) || state.hp.hp_restored.contains(target));
    input.heals = heals_in_span(state.targets.heals, first, last);
    // With a last hit at 60'000, deaths up to and including 65'000 are kept. The saturating sum
    // keeps a huge timestamp from overflowing.
    std::int64_t deaths_end = saturating_sum(last, DEATH_GRACE_MS);
    for (DeathRecord const& death : state.deaths.ring) {
        if (death.at >= first && death.at <= deaths_end)
            input.deaths.push_back(death);
    }
    if (auto found = state.hp.hp_max.find(target); found != state.hp.hp_max.end())
        input.max_hp = found->second;
}

}

std::optional<DetailsInput> copy_details_input(DataStorage const& store, EntityId target, DetailsForm form)
{
    return store.read([&](StorageState const& state) -> std::optional<DetailsInput> {
        auto record = state.targets.records.find(target);
        if (record == state.targets.records.end())
            return std::nullopt;
        DetailsInput input;
        // The summary form leaves the hit times out of the copy.
        input.record = form == DetailsForm::Full ? record->second : record->second.copy_without_hit_times();
        input.nicknames = NicknameMap(state.entities.nicknames.begin(), state.entities.nicknames.end());
        input.owners = OwnerMap(state.entities.owners.begin(), state.entities.owners.end());
        input.local = state.identity.local_player();
        input.players = HashSet<EntityId>(state.entities.player_entities.begin(), state.entities.player_entities.end());
        input.tags = TagSets(state.entities.entity_tags.begin(), state.entities.entity_tags.end());
        input.dungeon = state.zones.current_dungeon_id;
        // Without a code, mob_code stays empty and details_identity keeps the current dungeon.
        if (auto code = state.entities.mob_codes.find(target); code != state.entities.mob_codes.end())
            input.mob_code = code->second;
        for (auto const& [name, entry] : state.party.roster)
            input.roster_classes.push_back(entry.class_index);
        if (form == DetailsForm::Full)
            copy_full_form(state, target, input);
        return input;
    });
}

}

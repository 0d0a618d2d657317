/*
 * Turns the store's boss and dummy targets into records ready to save. One copy of the store gives
 * the candidates, which are sieved by mob code and by what earlier calls settled, then by length,
 * damage, acceptance and quiet time. For each fight left, the skill details give the actors, and
 * each actor becomes a row filled from party profiles, received sums and the player's own figures;
 * buffs, stagger and stats of the same time span are added around them. m_snapshotted carries
 * state between calls: the last hit time of each fight handed over once quiet, which holds it back
 * until a newer hit.
 */
#include "base/clock.h"
#include "combat/store/buffs/buffs_read.h"
#include "combat/store/buffs/stat_history.h"
#include "combat/store/character/character_read.h"
#include "combat/store/hp/hp_read.h"
#include "combat/store/identity/identity_read.h"
#include "combat/store/kda/kda_read.h"
#include "combat/store/names/names.h"
#include "combat/store/party/party_read.h"
#include "combat/store/servers/servers_read.h"
#include "combat/store/stagger/stagger_read.h"
#include "combat/store/training/training_read.h"
#include "combat/views/class_vote.h"
#include "combat/views/context_copies.h"
#include "combat/views/dps_calculator.h"
#include "combat/views/fight_buffs.h"
#include "combat/views/fight_parses.h"
#include "data_files/job.h"
#include "i18n/npc_table.h"
#include "logging/log.h"
#include "supporters/account_ref.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <limits>
#include <utility>

// The finished boss and training-dummy fights as saved-fight records. Every
// figure comes from a short read-locked copy of the store; the records are
// put together with no store lock held.

namespace ky::combat {

namespace {

// Measured from first to last hit, not up to now: hits at 1'000 and 5'500 ms span 4'500, so that
// fight is skipped even when forced.
constexpr std::int64_t SHORTEST_FIGHT_MS = 5'000;
// A fight at least this long is handed over on every call, finished or not.
constexpr std::int64_t LONG_FIGHT_MS = 15'000;
// Without a hit for this long a fight is over.
constexpr std::int64_t QUIET_MS = 10'000;
constexpr char const* APP_VERSION = "1.0.0";

// The class the skill rows of one actor vote for.
std::optional<data_files::Job> vote_of(std::vector<DetailSkillEntry> const& entries, std::int32_t actor)
{
    ClassVote vote;
    for (DetailSkillEntry const& entry : entries) {
        // The rows of all actors come in one list; with no row of this actor the vote stays empty
        // and the result is none.
        if (entry.actor_id == actor)
            vote.add(static_cast<std::uint32_t>(entry.code), entry.dmg);
    }
    return vote.winner();
}

// One actor of a saved fight: its id as the details give it, its shown name
// unmasked and its Korean class name ("" when none).
struct FightActor {
    std::int32_t id { 0 };
    std::string name;
    std::string job;
};

// The damage dealers in the order of the skill rows, then the healers that
// show a class; each once.
std::vector<FightActor> fight_actors(TargetDetailsResponse const& details, NicknameMap const& nicknames, OwnerMap const& owners)
{
    std::vector<FightActor> actors;
    // Holds the actors added and the healers turned down alike, so each id is voted on once; every
    // vote scans the whole list again.
    HashSet<std::int32_t> listed;
    auto walk = [&](std::vector<DetailSkillEntry> const& entries, bool needs_class) {
        for (DetailSkillEntry const& entry : entries) {
            if (listed.contains(entry.actor_id))
                continue;
            // Only the list being walked votes. A damage dealer without a class is still added,
            // with an empty job.
            std::optional<data_files::Job> job = vote_of(entries, entry.actor_id);
            if (needs_class && !job) {
                // Looked at once is enough: its vote cannot change.
                listed.insert(entry.actor_id);
                continue;
            }
            listed.insert(entry.actor_id);
            actors.push_back({ entry.actor_id, display_name(static_cast<EntityId>(entry.actor_id), nicknames, owners),
                job ? std::string(data_files::job_korean_name(*job)) : std::string {} });
        }
    };
    // Damage rows go first, as the set then holds back the same actor's heal rows: actor 7 in both
    // lists appears once, among the dealers, with the class its damage skills vote for.
    walk(details.skills, false);
    walk(details.heal_skills, true);
    return actors;
}

// One entity's received figures summed over every target of the copy, under
// exactly its own id.
HashMap<EntityId, ReceivedSums> received_sums(std::vector<ContextTarget> const& targets)
{
    HashMap<EntityId, ReceivedSums> sums;
    for (ContextTarget const& target : targets) {
        // A new entity starts at zero, so damage received of 100, 0 and 50 on three targets ends
        // at 150.
        for (ContextActor const& actor : target.actors)
            add_received(sums[actor.actor], actor);
    }
    return sums;
}

// Reshapes the copy into what fight_is_ours() takes: totals and class per actor, with skills,
// healing and hit counts left behind.
TargetTotals totals_of(ContextTarget const& target)
{
    TargetTotals totals { target.target, target.total, target.first_ms, target.last_ms, {} };
    totals.actors.reserve(target.actors.size());
    for (ContextActor const& actor : target.actors)
        totals.actors.push_back({ actor.actor, actor.total, actor.received_total, 0, actor.class_index });
    return totals;
}

// What every actor row of one call reads besides the actor itself.
struct RowInput {
    // The references point at objects of the calling method, which must outlive this input; the
    // fields after them are its own copies.
    HashMap<EntityId, ReceivedSums> const& sums;
    HashMap<std::string, PartyProfile> const& profiles;
    supporters::SupporterRoster const& supporters;
    std::int64_t local_id { -1 }; // -1 when the local entity is unknown
    std::optional<std::string> local_name; // trimmed, and only when not empty
    std::optional<std::int64_t> own_combat_power;
    std::int32_t own_gear_score { 0 };
};

}

// Forcing only lifts the wait for a short fight to go quiet; the other conditions hold all the
// same. A long fight still going on is returned at each call with its figures so far, until a call
// finds it quiet.
std::vector<FightRecord> DpsCalculator::snapshot_boss_fights(bool force)
{
    // Every copy below takes the read lock on its own.
    ContextCopies copies = copy_context_input(*m_store);
    HashMap<std::string, PartyProfile> const profiles = m_store->party().party_profiles();
    // Read once ahead of the loop, as the fallback for a mob the NPC table ties to no dungeon.
    std::int32_t const store_dungeon = m_store->read([](StorageState const& state) { return state.zones.current_dungeon_id; });
    // Capped before the cast, so that a clock value above the signed range cannot become a
    // negative time and upset the quiet test.
    std::int64_t const now = static_cast<std::int64_t>(std::min<std::uint64_t>(unix_time_ms(), std::numeric_limits<std::int64_t>::max()));

    auto code_of = [&](EntityId target) -> std::optional<std::uint32_t> {
        auto found = copies.mob_codes.find(target);
        return found == copies.mob_codes.end() ? std::nullopt : std::optional(found->second);
    };
    std::vector<ContextTarget const*> candidates;
    for (ContextTarget const& target : copies.targets) {
        std::optional<std::uint32_t> code = code_of(target.target);
        // Without a mob code the target cannot be looked up as a boss or a dummy.
        if (!code)
            continue;
        auto const signed_code = static_cast<std::int32_t>(*code);
        if (!m_npc_table->is_boss(signed_code) && !m_npc_table->is_dummy(signed_code))
            continue;
        // A settled fight comes back only when its last hit moves on: a stored 50'000 blocks a
        // last_ms of 50'000, while 50'001 makes it a candidate again. Forcing does not get past
        // this.
        if (auto seen = m_snapshotted.find(target.target); seen != m_snapshotted.end() && seen->second >= target.last_ms)
            continue;
        // These point into copies.targets, which must not grow or be moved from until the loop
        // below has ended.
        candidates.push_back(&target);
    }
    if (candidates.empty())
        return {};
    KY_TRACE("snapshot_boss_fights: {} candidate targets", candidates.size());

    // Built once for the call, since it covers all copied targets and not one fight; an actor in
    // two records gets the same received figures in both.
    HashMap<EntityId, ReceivedSums> const sums = received_sums(copies.targets);
    std::vector<FightRecord> records;
    for (ContextTarget const* candidate : candidates) {
        ContextTarget const& fight = *candidate;
        EntityId const target = fight.target;
        std::int64_t const span = saturating_sub(fight.last_ms, fight.first_ms);
        if (span < SHORTEST_FIGHT_MS || fight.total <= 0)
            continue;
        // Asked after the cheap span and damage tests, because the acceptance context is built
        // anew for each candidate.
        if (!fight_is_ours(totals_of(fight), acceptance_context(*m_store), true))
            continue;
        std::int64_t const quiet = saturating_sub(now, fight.last_ms);
        // A span of 12'000 ms last hit 4'000 ms ago has to wait. It passes after 10'000 ms without
        // a hit, when forced, or as soon as its span reaches 15'000.
        if (!force && span < LONG_FIGHT_MS && quiet < QUIET_MS)
            continue;

        // These rows decide which actors the record lists and in what order.
        TargetDetailsResponse details = skill_details(target, std::nullopt, false);
        // Names and owners as they stand now: a name may have come since the first copy.
        NicknameMap const nicknames = m_store->read([](StorageState const& state) { return state.entities.nicknames; });
        OwnerMap const owners = m_store->read([](StorageState const& state) { return state.entities.owners; });
        std::vector<FightActor> const actors = fight_actors(details, nicknames, owners);

        std::optional<std::int64_t> const local = m_store->identity().local_entity();
        std::optional<std::string> local_name;
        // A blank name counts as unknown; otherwise an actor with a blank name would pass for the
        // local player below.
        if (std::optional<std::string> name = m_store->identity().local_name(); name && !trimmed_name(*name).empty())
            local_name = std::string(trimmed_name(*name));
        LocalProfile const own = m_store->identity().local_profile();
        // Combat power is passed on only from a known profile, so none and a real 0 stay apart;
        // the gear score is passed on either way.
        RowInput const input { sums, profiles, *copies.supporters, local.value_or(-1), local_name,
            own.known ? std::optional(own.combat_power) : std::nullopt, own.gear_score };

        FightRecord record;
        record.actors.reserve(actors.size());
        share::FightReferences references;
        // Asked for at most once per fight, the first time a name has no server of its own.
        std::optional<std::uint16_t> own_server;
        for (FightActor const& actor : actors) {
            DetailsActorSummary row;
            row.actor_id = actor.id;
            row.job = actor.job;
            // Damage rows have the first say on the class code; heal rows are asked only when no
            // damage row gave a vote.
            std::optional<data_files::Job> job = vote_of(details.skills, actor.id);
            if (!job)
                job = vote_of(details.heal_skills, actor.id);
            row.job_id = job ? data_files::job_class_code(*job) : 0;
            auto const entity = static_cast<EntityId>(actor.id);
            bool const local_entity = static_cast<std::int64_t>(entity) == input.local_id;
            // Only the row gets the masked name. The lookups below go by the whole name, since a
            // masked one could miss its profile, server or supporter entry.
            row.nickname = local_entity ? actor.name : mask_name(actor.name);
            auto const sums = input.sums.find(entity);
            write_received(row, sums == input.sums.end() ? nullptr : &sums->second);
            PartyProfile const* profile = nullptr;
            // An actor without a party profile leaves this null, and the fields read from it at 0.
            if (auto found = input.profiles.find(actor.name); found != input.profiles.end())
                profile = &found->second;
            row.combat_power = profile ? profile->combat_power : 0;
            // Wider than local_entity: a matching trimmed name is enough, so the player's own
            // figures can fill gaps even while the local id is unknown.
            bool const local_player = local_entity || (input.local_name && *input.local_name == trimmed_name(actor.name));
            // The party profile comes first: with 0 there and 2'400 known of the player the row
            // gets 2'400, but a profile's 2'500 stays.
            if (local_player && row.combat_power <= 0 && input.own_combat_power)
                row.combat_power = *input.own_combat_power;
            row.dbid = profile ? static_cast<std::uint64_t>(profile->database_id) : 0;
            row.level = profile ? profile->level : 0;
            row.gear_score = profile ? profile->gear_score : 0;
            if (local_player && row.gear_score < 1)
                row.gear_score = input.own_gear_score;
            std::optional<std::uint16_t> named_server = m_store->servers().server_of_name_or_self(actor.name);
            // A server found by name wins unless it is 0, then the profile's server, and 0 when
            // neither is there.
            row.server_id = named_server && *named_server != 0 ? *named_server : (profile ? profile->server : 0);
            // Kept apart from row.server_id: a name without a server is checked for support under
            // the player's own server, while the row keeps what was found above.
            std::uint16_t supporter_server = m_store->servers().server_of_name(actor.name);
            if (supporter_server == 0) {
                if (!own_server)
                    own_server = m_store->servers().own_server_with_fallback();
                supporter_server = *own_server;
            }
            row.is_supporter = input.supporters.contains(actor.name, row.dbid, supporter_server);
            // From the whole name: the row's may be masked.
            if (auto reference = share::account_ref(actor.name, row.server_id))
                references.references.emplace(row.actor_id, std::move(*reference));
            record.actors.push_back(std::move(row));
        }

        std::optional<std::uint32_t> const code = code_of(target);
        auto const mob_code = static_cast<std::int32_t>(code.value_or(0));
        // Target 812 first hit at 1'700'000'000'000 gives auto_812_1700000000000. Repeated
        // snapshots of a running fight share the id as long as its first hit time stays the same.
        record.id = fmt::format("auto_{}_{}", target, fight.first_ms);
        // The record's id has to be set by now, as it ties the remembered account references to
        // this fight.
        references.fight_id = record.id;
        share::RecentReferences::the().remember(std::move(references));
        record.boss_name = target_name(target);
        record.target_id = static_cast<std::int32_t>(target);
        record.start_time_ms = fight.first_ms;
        record.duration_ms = std::max<std::int64_t>(span, 0);
        record.total_damage = fight.total;
        if (auto baseline = m_world_boss_baselines.find(target); baseline != m_world_boss_baselines.end()) {
            WorldBossBaseline const& seen = baseline->second;
            // The baseline counts only if it describes exactly this state of the fight: same first
            // hit, last hit and total. With a total of 900, an observed 1'500 is recorded, while
            // an observed 900 adds nothing and is left out.
            if (seen.first_ms == fight.first_ms && seen.last_seen_ms == fight.last_ms && seen.total_seen == fight.total
                && seen.observed > fight.total)
                record.world_boss_observed_damage = seen.observed;
        }
        // Collected from the finished rows, so that buff_tracks() below is asked about just the
        // actors this record lists.
        HashSet<EntityId> actor_ids;
        for (DetailsActorSummary const& row : record.actors) {
            actor_ids.insert(static_cast<EntityId>(row.actor_id));
            // A job_id of 0 means no class and is left out. The search keeps the order of first
            // appearance: rows with 11, 15, 11 and 0 give 11, 15.
            if (row.job_id >= 1 && std::find(record.job_ids.begin(), record.job_ids.end(), row.job_id) == record.job_ids.end())
                record.job_ids.push_back(row.job_id);
            if (!row.job.empty() && row.job != "Unknown" && std::find(record.jobs.begin(), record.jobs.end(), row.job) == record.jobs.end())
                record.jobs.push_back(row.job);
        }
        // Moved only now, because the actor loop above still votes on these rows.
        record.details = std::move(details);
        // Either source is enough: the table entry of the mob code, or the store's mark on this
        // very target.
        record.is_train = m_npc_table->is_dummy(mob_code) || m_store->training().is_training_dummy(target);
        record.app_version = APP_VERSION;
        record.mob_code = mob_code;
        // The dungeon the table gives for the mob wins over the one the player was in when this
        // call began.
        record.dungeon_id = m_npc_table->dungeon_of(mob_code).value_or(store_dungeon);
        record.server_id = m_store->servers().own_server_id();
        record.buffs = fight_buffs::buff_tracks(*m_store, target, fight.first_ms, fight.last_ms, actor_ids);
        record.stagger = m_store->stagger().stagger_windows(fight.first_ms, fight.last_ms);
        // An id outside 32 bits is left unset, since the cast would turn it into some other
        // actor's id.
        if (local && *local >= std::numeric_limits<std::int32_t>::min() && *local <= std::numeric_limits<std::int32_t>::max())
            record.local_actor_id = static_cast<std::int32_t>(*local);
        record.killed = m_store->kda().is_killed(target);
        // Keeps only whether a spawn maximum is on hand, not its value.
        record.max_hp_from_spawn = m_store->hp().spawn_max_hp_of(target).has_value();
        // Worked out inside the callback, so the tracker reference is not used after
        // with_tracker() returns.
        record.player_stats = m_store->buffs().with_tracker([&](BuffTracker const& tracker) {
            return StatHistory::fight_stats(tracker.stat_baseline(), tracker.stat_snapshots(), tracker.own_entity(), fight.first_ms, fight.last_ms);
        });
        record.player_genus = m_store->character().local_genus();

        // The figures at recording time; a fight that was not killed gets none.
        if (m_rank_pools) {
            // Comes after the other fields because it is handed the whole record, and the pools
            // are picked by the server id set above.
            ranks::fill_fight_parses(record, m_rank_pools->pools_v1_for_server(record.server_id),
                m_rank_pools->pools_v2_for_server(record.server_id), ranks::ParsePair::AtRecord);
        }

        // A fight still being hit stays unmarked, so a later call can bring its newer figures. The
        // copied last hit is stored rather than the present time, so a hit that landed after the
        // copy still reopens the fight.
        if (quiet >= QUIET_MS)
            m_snapshotted[target] = fight.last_ms;
        records.push_back(std::move(record));
    }
    return records;
}

}

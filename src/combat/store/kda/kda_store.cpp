// Deaths of players seen in kill records, the kill log and the local player's
// death recaps: the store operations over the kill log and the death recaps'
// side store.

#include "base/text.h"
#include "combat/store/core/store_core.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/kda/kill_sides.h"
#include "combat/store/servers/servers_read.h"
#include "data_files/job.h"
#include "logging/log.h"

namespace ky::combat {

namespace {

// The victim as its profile, else its nickname and remembered server, tell it.
KdaVictim victim_info(StorageState const& state, std::optional<ActorProfile> const& profile, EntityId victim)
{
    KdaVictim info;
    if (profile) {
        info.name = profile->name;
        info.legion = profile->legion;
        info.level = profile->level;
        info.server_id = profile->server_id;
        info.abyss_grade = profile->abyss_grade;
        info.class_key = data_files::job_key_of_index(profile->class_index);
    }
    if (!info.name)
        info.name = state.entities.nickname_of(victim);
    // Runs after the nickname fallback, since a name found there can still lead to a server. The
    // name must be valid UTF-8 to be looked up.
    if (!info.server_id && info.name && is_valid_utf8(*info.name))
        info.server_id = state.identity.server_of_name(*info.name);
    // An empty optional does not equal 0, so this clears only a known 0. KdaVictim promises a
    // server that is never 0, and killer_on_your_side treats a present victim server as known.
    if (info.server_id == std::uint16_t { 0 })
        info.server_id.reset();
    return info;
}

std::string outcome_text(std::optional<KdaKind> outcome)
{
    if (!outcome)
        return "None";
    return fmt::format("Some({})", kda_kind_name(*outcome));
}

}

Since<KdaEvent> KdaRead::kda_since(std::uint64_t after) const
{
    return m_core.with_kda_log([&](KdaTracker const& kda) { return kda.since(after); });
}

Since<DeathRecap> KdaRead::death_recaps_since(std::uint64_t after) const
{
    return m_core.with_death_recaps([&](DeathRecapStore const& recaps) { return recaps.recaps_since(after); });
}

std::vector<DeathRecord> KdaRead::deaths_in_window(std::int64_t start, std::int64_t end) const
{
    // in_window returns copies, so the result stays usable once the read is over.
    return m_core.read([&](StorageState const& state) { return state.deaths.in_window(start, end); });
}

bool KdaRead::is_killed(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.targets.killed.contains(entity); });
}

void KdaWrite::track_other_death(EntityId entity, std::int32_t value)
{
    bool const qualifies = m_core.read([&](StorageState const& state) {
        // The NPC code is checked first, so an entity listed both as a mob and as a player is
        // still left out.
        if (state.entities.mob_codes.contains(entity))
            return false;
        return state.identity.local_player() == entity || state.entities.player_entities.contains(entity);
    });
    // Only the bool leaves the read above; HpWrite is called after it has ended, because the life
    // values are changed under the write lock.
    if (qualifies)
        HpWrite(m_core).track_death(entity, value);
}

// Gathers what the credit needs in one read, then hands it to KdaTracker::record_kill, which makes
// the final choice. An empty result can come from either stage: no known player as victim, or a
// death that earns no credit.
std::optional<KdaKind> KdaWrite::record_death(EntityId victim, EntityId killer, std::uint16_t killer_server, std::int64_t at)
{
    std::uint16_t const own = ServersRead(m_core).own_server_id();
    std::optional<Matchup> const pairing = m_core.matchup_slot().current();

    struct Credit {
        bool killer_is_you { false };
        bool your_side { false };
        KdaVictim victim;
    };
    // The death recaps' mutex is taken inside the read lock, as the lock order allows.
    std::optional<Credit> credit = m_core.read([&](StorageState const& state) -> std::optional<Credit> {
        auto const local = state.identity.local_player();
        // The local player's own death is logged by record_own_death, not here.
        if (!local || *local == victim)
            return std::nullopt;
        return m_core.with_death_recaps([&](DeathRecapStore const& recaps) -> std::optional<Credit> {
            auto const profile = recaps.profile_of(victim);
            // Either a profile or a place in player_entities is enough to count as a player.
            if (!profile && !state.entities.player_entities.contains(victim)) {
                m_core.with_kda_log([&](KdaTracker const& kda) {
                    if (auto hit = kda.hits().find(victim); hit != kda.hits().end())
                        KY_DEBUG("KDA: {} died {} ms after your hit, not known as a player", victim, saturating_sub(at, hit->second));
                });
                return std::nullopt;
            }
            Credit found;
            found.killer_is_you = killer == *local;
            found.victim = victim_info(state, profile, victim);
            // Built after victim_info, because the sides depend on the server it settled on; a
            // server that stays unknown makes killer_on_your_side more lenient towards the killer.
            KillSides const sides { state.party.has_member(state.entities, killer), own, killer_server, found.victim.server_id };
            found.your_side = killer_on_your_side(sides, pairing);
            return found;
        });
    });
    if (!credit)
        return std::nullopt;
    // Moving the victim out leaves the two flags of credit intact for the log line below.
    auto const outcome = m_core.with_kda_log(
        [&](KdaTracker& kda) { return kda.record_kill(victim, credit->killer_is_you, credit->your_side, at, std::move(credit->victim)); });
    KY_DEBUG("KDA: player {} died, killer {} of {}{}: {}", victim, killer, killer_server,
        credit->killer_is_you ? " (you)" : (credit->your_side ? " (your side)" : ""), outcome_text(outcome));
    return outcome;
}

void KdaWrite::record_kda_counts(std::uint64_t points, std::uint64_t limit, std::int64_t at)
{
    m_core.with_kda_log([&](KdaTracker& kda) { kda.record_points(points, limit, at); });
}

std::optional<DeathRecap> KdaWrite::build_death_recap(KillerInfo const& killer, std::int64_t at)
{
    // The names are copied into a set of their own, so from_samples needs no access to the party
    // roster under the recaps' mutex.
    HashSet<std::string> const party_names = m_core.read([](StorageState const& state) {
        HashSet<std::string> names;
        for (auto const& [name, entry] : state.party.roster)
            names.insert(name);
        return names;
    });
    return m_core.with_death_recaps([&](DeathRecapStore& recaps) { return DeathRecap::from_samples(recaps, killer, at, party_names); });
}

void KdaWrite::record_own_death(DeathRecap recap)
{
    // recap.at has to be read before the recap is moved into the store, so the log entry comes
    // first.
    m_core.with_kda_log([&](KdaTracker& kda) { kda.push_death(recap.at); });
    m_core.with_death_recaps([&](DeathRecapStore& recaps) { recaps.append_recap(std::move(recap)); });
}

}

#include "combat/ping_tracker.h"
#include "combat/views/dps_calculator.h"
#include "data_files/job.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

// The per-skill breakdown of one target's fight: one row per actor and skill, the
// heals of the fight's span, its ping samples and the deaths of players in it.

namespace ky::combat {

namespace {

constexpr std::int32_t NO_MINIMUM = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t OVER_TIME_KEY = 1'000'000'000;

// The class a skill code suggests for an unnamed actor; wider than the row rule:
// every code of leading pair 16 with a non-zero ten-thousands pair is 정령성.
std::optional<std::uint8_t> quick_class(std::uint32_t code)
{
    using data_files::Job;
    if ((code >= 100'510 && code <= 103'500) || (code >= 109'300 && code <= 109'362))
        return data_files::job_index(Job::Elementalist);
    if (code < 10'000'000 || code > 19'999'999)
        return std::nullopt;
    std::uint32_t pair = (code / 10'000) % 100;
    if (pair != 0) {
        switch (code / 1'000'000) {
        case 11:
            return data_files::job_index(Job::Gladiator);
        case 12:
            return data_files::job_index(Job::Templar);
        case 13:
            return data_files::job_index(Job::Assassin);
        case 14:
            return data_files::job_index(Job::Ranger);
        case 15:
            return data_files::job_index(Job::Sorcerer);
        case 16:
            return data_files::job_index(Job::Elementalist);
        case 17:
            return data_files::job_index(Job::Cleric);
        case 18:
            return data_files::job_index(Job::Chanter);
        case 19:
            return data_files::job_index(Job::Fighter);
        default:
            return std::nullopt;
        }
    }
    std::uint32_t hundreds = (code / 100) % 100;
    if (code >= 16'000'000 && code <= 16'999'999 && hundreds >= 11 && hundreds <= 13)
        return data_files::job_index(Job::Elementalist);
    return std::nullopt;
}

std::string row_class(std::uint32_t code)
{
    std::optional<data_files::Job> job = data_files::job_of_skill_code(code);
    return job ? std::string(data_files::job_korean_name(*job)) : std::string {};
}

std::int32_t add_saturating(std::int32_t a, std::int64_t b)
{
    std::int64_t sum = static_cast<std::int64_t>(a) + std::clamp<std::int64_t>(b, std::numeric_limits<std::int32_t>::min(), NO_MINIMUM);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(), NO_MINIMUM));
}

// Plain 32-bit sums, wrapping as the counters do.
std::int32_t add_wrapping(std::int32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

std::uint64_t row_key(EntityId actor, std::uint32_t skill_key) { return (static_cast<std::uint64_t>(actor) << 32) | skill_key; }

}

TargetDetailsResponse DpsCalculator::skill_details(
    EntityId target, std::optional<std::vector<EntityId>> const& actor_ids, bool summary_only) const
{
    TargetDetailsResponse reply;
    reply.target_id = static_cast<std::int32_t>(target);

    // 1. The target's record.
    std::optional<TargetRecord> record = summary_only ? m_store->target_detail(target) : m_store->target_info(target);
    if (!record)
        return reply;

    // 2. Copies and representatives.
    OwnerMap owners = m_store->read([](StorageState const& state) { return OwnerMap(state.entities.owners.begin(), state.entities.owners.end()); });
    NicknameMap nicknames
        = m_store->read([](StorageState const& state) { return NicknameMap(state.entities.nicknames.begin(), state.entities.nicknames.end()); });
    std::optional<EntityId> local = m_store->read([](StorageState const& state) { return state.identity.local_player(); });
    HashMap<EntityId, std::int64_t> amounts;
    for (auto const& [id, actor] : record->actors)
        amounts[id] = actor.total;
    HashMap<std::string, EntityId> representatives
        = combat::name_representatives(amounts, owners, nicknames, local.has_value(), local.value_or(0));
    auto root = [&](EntityId x) { return combat::root_owner(x, owners); };
    auto rep = [&](EntityId x) {
        auto found = representatives.find(combat::display_name(x, nicknames, owners));
        return found == representatives.end() ? x : found->second;
    };
    auto counted = [&](EntityId x) { return static_cast<std::int32_t>(root(x)) >= 1; };

    // A stable walk: the actors in id order, so the first-met rules do not depend on hashing.
    std::vector<ActorEntry const*> actors;
    for (auto const& [id, actor] : record->actors)
        actors.push_back(&actor);
    std::sort(actors.begin(), actors.end(), [](ActorEntry const* a, ActorEntry const* b) { return a->actor < b->actor; });
    auto first_quick_class = [](ActorEntry const& actor) -> std::optional<std::uint8_t> {
        std::vector<std::uint32_t> codes;
        for (auto const& [key, skill] : actor.skills)
            codes.push_back(key.first);
        std::sort(codes.begin(), codes.end());
        for (std::uint32_t code : codes) {
            if (auto found = quick_class(code))
                return found;
        }
        return std::nullopt;
    };

    // 3. Classes by representative.
    HashSet<EntityId> players = m_store->read([](StorageState const& state) {
        return HashSet<EntityId>(state.entities.player_entities.begin(), state.entities.player_entities.end());
    });
    HashMap<EntityId, std::string> class_by_rep;
    for (ActorEntry const* actor : actors) {
        if (!counted(actor->actor))
            continue;
        EntityId r = rep(root(actor->actor));
        if (actor->class_index <= 8)
            class_by_rep.try_emplace(r, std::string(korean_class_name(actor->class_index)));
    }

    // 4. Tags, player representatives, skills by representative, the local set.
    auto tags = m_store->read([](StorageState const& state) {
        return HashMap<EntityId, std::vector<std::int32_t>>(state.entities.entity_tags.begin(), state.entities.entity_tags.end());
    });
    HashSet<EntityId> player_reps;
    HashMap<EntityId, HashSet<std::uint32_t>> skills_by_rep;
    for (ActorEntry const* actor : actors) {
        EntityId a = root(actor->actor);
        if (players.contains(a))
            player_reps.insert(rep(a));
        if (!counted(actor->actor))
            continue;
        HashSet<std::uint32_t>& codes = skills_by_rep[rep(a)];
        for (auto const& [key, skill] : actor->skills)
            codes.insert(key.first);
    }
    std::optional<HashSet<EntityId>> local_set = combat::local_and_summons(*m_store, owners);
    auto skill_count = [&](EntityId x) -> std::size_t {
        auto found = skills_by_rep.find(x);
        return found == skills_by_rep.end() ? 0 : found->second.size();
    };
    auto tags_of = [&](EntityId x) -> std::vector<std::int32_t> const* {
        auto found = tags.find(x);
        return found == tags.end() || found->second.empty() ? nullptr : &found->second;
    };

    // 5. Unnamed actors fold into their likely owner.
    HashMap<EntityId, EntityId> merge;
    HashSet<EntityId> examined;
    for (ActorEntry const* actor : actors) {
        EntityId a = root(actor->actor);
        if (static_cast<std::int32_t>(a) < 1 || owners.contains(a) || nicknames.contains(a) || (local_set && local_set->contains(a))
            || !examined.insert(a).second)
            continue;
        bool player = players.contains(a);
        std::optional<std::uint8_t> quick = first_quick_class(*actor);
        std::string job = quick ? std::string(korean_class_name(*quick)) : std::string {};
        if (quick && !player) {
            std::vector<EntityId> found;
            for (auto const& [r, name] : class_by_rep) {
                if (r != a && name == job && nicknames.contains(r))
                    found.push_back(r);
            }
            if (found.size() == 1) {
                merge[a] = found.front();
                continue;
            }
        }
        std::vector<std::int32_t> const* own_tags = tags_of(a);
        if (own_tags == nullptr)
            continue;
        std::size_t n = skill_count(a);
        if (n == 0 && player)
            continue;
        std::vector<EntityId> found;
        for (EntityId c : player_reps) {
            if (c == a)
                continue;
            if (quick) {
                auto known = class_by_rep.find(c);
                if (known == class_by_rep.end() || known->second != job)
                    continue;
            }
            if (player && skill_count(c) < 3 * n)
                continue;
            std::vector<std::int32_t> const* other = tags_of(c);
            if (other == nullptr
                || !std::any_of(own_tags->begin(), own_tags->end(),
                    [&](std::int32_t v) { return std::find(other->begin(), other->end(), v) != other->end(); }))
                continue;
            found.push_back(c);
        }
        if (found.size() == 1)
            merge[a] = found.front();
    }

    // 6. Party classes fold into their one anchor inside dungeons.
    std::vector<EntityId> candidate_order;
    HashMap<EntityId, ClassCandidate> candidate_by_id;
    HashMap<EntityId, HashSet<std::uint32_t>> candidate_skills;
    for (ActorEntry const* actor : actors) {
        EntityId a = root(actor->actor);
        if (static_cast<std::int32_t>(a) < 1 || merge.contains(a))
            continue;
        std::string name(korean_class_name(actor->class_index));
        if (name.empty()) {
            if (auto quick = first_quick_class(*actor))
                name = std::string(korean_class_name(*quick));
        }
        auto [slot, created] = candidate_by_id.try_emplace(a);
        if (created) {
            slot->second.actor = a;
            candidate_order.push_back(a);
        }
        if (slot->second.class_name.empty())
            slot->second.class_name = name;
        for (auto const& [key, skill] : actor->skills)
            candidate_skills[a].insert(key.first);
        slot->second.damage += static_cast<std::uint64_t>(std::max<std::int64_t>(actor->total, 0));
    }
    std::int32_t dungeon = m_store->read([](StorageState const& state) { return state.zones.current_dungeon_id; });
    if (std::optional<std::uint32_t> code = m_store->mob_code_of(target)) {
        if (std::optional<std::int32_t> known = m_npc_table->dungeon_of(static_cast<std::int32_t>(*code)))
            dungeon = *known;
    }
    std::vector<ClassCandidate> candidates;
    for (EntityId a : candidate_order) {
        ClassCandidate candidate = candidate_by_id[a];
        candidate.distinct_skills = candidate_skills[a].size();
        candidates.push_back(std::move(candidate));
    }
    if (auto anchors = combat::party_class_anchors(*m_store, dungeon, candidates)) {
        for (ClassCandidate const& candidate : candidates) {
            auto anchor = anchors->find(candidate.class_name);
            if (anchor != anchors->end() && anchor->second != candidate.actor)
                merge[candidate.actor] = anchor->second;
        }
    }
    auto merged = [&](EntityId x) {
        auto found = merge.find(x);
        return found == merge.end() ? x : found->second;
    };

    // 7. The selection.
    std::optional<HashSet<EntityId>> filter;
    if (actor_ids) {
        HashSet<EntityId> selection;
        for (EntityId id : *actor_ids)
            selection.insert(rep(id));
        filter.emplace(actor_ids->begin(), actor_ids->end());
        for (ActorEntry const* actor : actors) {
            EntityId a = root(actor->actor);
            if (static_cast<std::int32_t>(a) >= 1 && selection.contains(rep(merged(a))))
                filter->insert(a);
        }
        for (auto const& [from, to] : merge) {
            if (selection.contains(rep(to)))
                filter->insert(from);
        }
    }

    // 8. - 9. Skill rows.
    std::int64_t first = record->first_ms;
    std::int64_t battle_time = std::max<std::int64_t>(saturating_sub(record->last_ms, record->first_ms), 0);
    HashMap<std::uint64_t, DetailSkillEntry> rows;
    for (ActorEntry const* actor : actors) {
        EntityId a = root(actor->actor);
        if (static_cast<std::int32_t>(a) < 1 || (filter && !filter->contains(a)))
            continue;
        EntityId o = rep(merged(a));
        for (auto const& [key, s] : actor->skills) {
            auto code = static_cast<std::int32_t>(s.skill);
            std::int32_t base = code / 10'000 * 10'000;
            std::string base_name = m_skill_names->get(base);
            std::string own_name = m_skill_names->get(code);
            std::int32_t row_code = !base_name.empty() && (own_name.empty() || own_name == base_name) ? base : code;
            std::uint32_t skill_key = static_cast<std::uint32_t>(row_code) + (s.is_dot ? OVER_TIME_KEY : 0);
            auto [slot, created] = rows.try_emplace(row_key(o, skill_key));
            DetailSkillEntry& row = slot->second;
            if (created) {
                row.actor_id = static_cast<std::int32_t>(o);
                row.code = row_code;
                row.name = m_skill_names->name_of(row_code);
                if (s.is_dot && !row.name.empty())
                    row.name = fmt::format("{} - DOT", row.name);
                row.job = row_class(static_cast<std::uint32_t>(row_code));
                row.is_dot = s.is_dot;
                row.specs.assign(s.specs.begin(), s.specs.end());
                row.min_dmg = NO_MINIMUM;
            }
            row.time = add_wrapping(row.time, s.count);
            row.dmg = add_saturating(row.dmg, s.total);
            row.multi_hit_count = add_wrapping(row.multi_hit_count, s.multi_count);
            row.multi_hit_damage = add_saturating(row.multi_hit_damage, s.multi_damage);
            row.multi_hit_hits = add_wrapping(row.multi_hit_hits, static_cast<std::uint32_t>(s.multi_parts));
            row.min_dmg = std::min(row.min_dmg, s.min);
            row.max_dmg = std::max(row.max_dmg, s.max);
            row.crit = add_wrapping(row.crit, s.crit);
            row.back = add_wrapping(row.back, s.back);
            row.frontal = add_wrapping(row.frontal, s.front);
            row.shield_block = add_wrapping(row.shield_block, s.shield_block);
            row.parry = add_wrapping(row.parry, s.parry);
            row.perfect = add_wrapping(row.perfect, s.perfect);
            row.double_hit = add_wrapping(row.double_hit, s.double_hit);
            row.iron_wall = add_wrapping(row.iron_wall, s.iron_wall);
            row.regeneration = add_wrapping(row.regeneration, s.regeneration);
            row.perfect_block = add_wrapping(row.perfect_block, s.perfect_block);
            row.miss = add_wrapping(row.miss, s.miss);
            row.resist = add_wrapping(row.resist, s.resist);
            row.regen = add_saturating(row.regen, s.regen);
            for (std::int64_t at : s.hit_times)
                row.hit_timestamps.push_back(saturating_sub(at, first));
            for (std::size_t i = 0; i < s.specs.size() && i < row.specs.size(); ++i)
                row.specs[i] = row.specs[i] || s.specs[i];
        }
    }
    for (auto& [key, row] : rows) {
        if (row.min_dmg == NO_MINIMUM)
            row.min_dmg = 0;
        reply.skills.push_back(std::move(row));
    }

    // 10. The summary.
    reply.total_target_damage = record->total;
    reply.battle_time = battle_time;
    reply.start_time = first;
    if (summary_only)
        return reply;

    // 11. Heal rows of the fight's span.
    struct HealCopy {
        std::int64_t train_limit { 0 };
        bool train_mode { false };
    };
    HealCopy train = m_store->read([](StorageState const& state) { return HealCopy { state.training.time_limit_ms, state.training.mode }; });
    bool train_case = train.train_limit > 0 && train.train_mode && m_store->in_dummy_sets(target);
    HashMap<EntityId, HealRecord> heals = m_store->read([](StorageState const& state) { return state.targets.heals; });
    HashMap<std::uint64_t, DetailSkillEntry> heal_rows;
    for (auto const& [healer, heal] : heals) {
        EntityId m = root(healer);
        if (static_cast<std::int32_t>(m) < 1)
            continue;
        if (train_case && (!local || m != *local))
            continue;
        EntityId o = rep(merged(m));
        if (filter && !filter->contains(o))
            continue;
        for (auto const& [key, skill] : heal.skills) {
            auto [code, over_time] = key;
            bool any = std::any_of(skill.hits.begin(), skill.hits.end(), [&](HealHit const& h) { return h.at >= first && h.at <= record->last_ms; });
            if (!any)
                continue;
            auto [slot, created] = heal_rows.try_emplace(row_key(o, code + (over_time ? OVER_TIME_KEY : 0)));
            DetailSkillEntry& row = slot->second;
            if (created) {
                row.actor_id = static_cast<std::int32_t>(o);
                row.code = static_cast<std::int32_t>(code);
                row.name = m_skill_names->name_of(static_cast<std::int32_t>(code));
                if (over_time && !row.name.empty())
                    row.name = fmt::format("{} - HoT", row.name);
                row.job = row_class(code);
                row.is_dot = over_time;
            }
            std::int64_t sum = 0;
            for (HealHit const& hit : skill.hits) {
                if (hit.at < first || hit.at > record->last_ms)
                    continue;
                row.time = add_wrapping(row.time, 1);
                row.hit_timestamps.push_back(saturating_sub(hit.at, first));
                sum = saturating_sum(sum, hit.amount);
            }
            row.dmg = add_saturating(row.dmg, std::min<std::int64_t>(sum, NO_MINIMUM));
        }
    }
    for (auto& [key, row] : heal_rows)
        reply.heal_skills.push_back(std::move(row));

    // 12. Ping, deaths and the HP maximum.
    for (PingPoint const& sample : m_ping_tracker->samples()) {
        if (sample.ts_ms >= first && sample.ts_ms <= record->last_ms)
            reply.ping_history.push_back({ saturating_sub(sample.ts_ms, first), sample.ping_ms });
    }
    std::vector<DeathRecord> deaths = m_store->deaths_in_window(first, saturating_sum(record->last_ms, 5'000));
    auto named = m_store->read([](StorageState const& state) {
        return std::pair { HashSet<EntityId>(state.entities.player_entities.begin(), state.entities.player_entities.end()),
            NicknameMap(state.entities.nicknames.begin(), state.entities.nicknames.end()) };
    });
    std::vector<DeathPoint> points;
    for (DeathRecord const& death : deaths) {
        if (!named.first.contains(death.entity) && !named.second.contains(death.entity))
            continue;
        DeathPoint point;
        point.actor_id = static_cast<std::int32_t>(rep(merged(death.entity)));
        point.ts_ms = std::min(saturating_sub(death.at, first), battle_time);
        if (death.revived_ms) {
            std::int64_t revived = saturating_sub(*death.revived_ms, first);
            if (revived <= battle_time)
                point.revived_ms = revived;
        }
        points.push_back(point);
    }
    reply.deaths = std::move(points);
    reply.max_hp = m_store->max_hp_of(target).value_or(0);
    return reply;
}

}

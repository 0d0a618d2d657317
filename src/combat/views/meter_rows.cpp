#include "base/saturate.h"
#include "base/text.h"
#include "combat/views/snapshot_copies.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "logging/log.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

// The rows of the meter: one row per player with everything their summons did,
// the unnamed-actor merges, heals, deaths, profile figures and the "Others" row
// of open-world bosses.

namespace ky::combat {

namespace {

// Mob codes of the open-world bosses, ascending.
constexpr std::array<std::uint32_t, 56> WORLD_BOSSES {
    2100003,
    2100040,
    2100050,
    2100076,
    2100077,
    2100079,
    2100141,
    2100177,
    2100178,
    2100582,
    2100617,
    2100661,
    2100708,
    2100718,
    2100876,
    2100877,
    2100988,
    2100989,
    2100991,
    2101016,
    2101074,
    2101120,
    2101122,
    2101131,
    2400017,
    2400074,
    2400140,
    2400141,
    2400212,
    2400223,
    2400274,
    2400335,
    2400353,
    2400358,
    2400419,
    2400424,
    2400425,
    2400474,
    2400504,
    2400593,
    2400607,
    2400608,
    2400659,
    2400709,
    2400800,
    2400853,
    2400854,
    2400855,
    2600068,
    2600084,
    2600089,
    2600093,
    2600094,
    2600096,
    2600097,
    2600098,
};

bool is_world_boss(std::uint32_t code) { return std::binary_search(WORLD_BOSSES.begin(), WORLD_BOSSES.end(), code); }

std::string_view trimmed(std::string_view text) { return is_valid_utf8(text) ? trim_whitespace(text) : text; }

MeterRow new_row(std::string nickname, std::optional<std::string> job)
{
    MeterRow row;
    row.nickname = std::move(nickname);
    row.job = std::move(job).value_or(std::string {});
    return row;
}

}

// Adds one row's sums into another; job, nickname and members stay.
void merge_row(MeterRow& into, MeterRow const& from)
{
    into.amount += from.amount;
    into.heal_amount += from.heal_amount;
    into.damage_received = saturating_sum(into.damage_received, from.damage_received);
    into.stagger = saturating_sum(into.stagger, from.stagger);
    for (auto const& [code, amount] : from.stagger_skills)
        into.stagger_skills[code] = saturating_sum(into.stagger_skills[code], amount);
}

namespace {

bool shares_tag(std::vector<std::int32_t> const& a, std::vector<std::int32_t> const& b)
{
    return std::any_of(a.begin(), a.end(), [&](std::int32_t value) { return std::find(b.begin(), b.end(), value) != b.end(); });
}

}

}

namespace ky::combat {

void DpsCalculator::build_rows(DpsSnapshot& snapshot, MeterSelection const& selection, FightSpan const& span, SnapshotCopies const& copies,
    std::optional<EntityId> local)
{
    auto root = [&](EntityId x) { return combat::root_owner(x, copies.owners); };
    auto name = [&](EntityId x) { return combat::display_name(x, copies.nicknames, copies.owners); };

    // 1. Damage and classes.
    HashMap<EntityId, std::int64_t> damage_by_actor;
    HashMap<EntityId, std::uint8_t> class_by_actor;
    std::vector<EntityId> chosen(selection.chosen_set.begin(), selection.chosen_set.end());
    for (EntityId target : chosen) {
        auto found = copies.targets.find(target);
        if (found == copies.targets.end())
            continue;
        for (ActorTotals const& actor : found->second.actors) {
            std::int64_t& sum = damage_by_actor[actor.actor];
            sum = saturating_sum(sum, actor.total);
            if (actor.class_index <= 8)
                class_by_actor.try_emplace(actor.actor, actor.class_index);
        }
    }

    // 2. Representatives.
    HashMap<std::string, EntityId> representatives
        = combat::name_representatives(damage_by_actor, copies.owners, copies.nicknames, local.has_value(), local.value_or(0));
    auto row_of = [&](EntityId x) {
        auto found = representatives.find(name(x));
        return found == representatives.end() ? x : found->second;
    };

    // 3. Players before summons, then by id as signed numbers.
    std::vector<std::pair<EntityId, std::int64_t>> order(damage_by_actor.begin(), damage_by_actor.end());
    std::sort(order.begin(), order.end(), [&](auto const& a, auto const& b) {
        bool a_own = root(a.first) == a.first;
        bool b_own = root(b.first) == b.first;
        if (a_own != b_own)
            return a_own;
        return static_cast<std::int32_t>(a.first) < static_cast<std::int32_t>(b.first);
    });

    // 4. Rows.
    HashMap<EntityId, MeterRow> rows;
    HashMap<EntityId, HashSet<EntityId>> members;
    double total = 0;
    for (auto const& [actor, damage] : order) {
        EntityId r = root(actor);
        if (static_cast<std::int32_t>(r) < 1)
            continue;
        EntityId id = row_of(r);
        members[id].insert(r);
        total += static_cast<double>(damage);
        std::string row_name = name(r);
        auto [slot, created] = rows.try_emplace(id);
        MeterRow& row = slot->second;
        if (created)
            row = new_row(row_name, remembered_class(row_name));
        if (row.nickname != row_name)
            row.nickname = row_name;
        row.amount += static_cast<double>(damage);
        auto known = class_by_actor.find(actor);
        if (known == class_by_actor.end())
            continue;
        std::string korean(korean_class_name(known->second));
        bool keep = !row.job.empty() && (actor != r || row.job == korean);
        if (!keep) {
            row.job = korean;
            remember_class(row_name, korean);
        }
    }

    // 5. Stagger.
    for (auto const& [key, amount] : m_store->stagger_rows(span.start, span.end, selection.chosen_set)) {
        auto row = rows.find(row_of(root(key.first)));
        if (row == rows.end())
            continue;
        row->second.stagger = saturating_sum(row->second.stagger, amount);
        auto code = m_skill_names->canonical_code(static_cast<std::int32_t>(key.second));
        row->second.stagger_skills[code] = saturating_sum(row->second.stagger_skills[code], amount);
    }

    // 6. Damage received.
    for (EntityId target : chosen) {
        auto found = copies.targets.find(target);
        if (found == copies.targets.end())
            continue;
        for (ActorTotals const& actor : found->second.actors) {
            if (actor.received_total < 1)
                continue;
            if (auto row = rows.find(row_of(root(actor.actor))); row != rows.end())
                row->second.damage_received = saturating_sum(row->second.damage_received, actor.received_total);
        }
    }

    // 7. Players, tags, the local set, and the distinct skills of the rows that
    // the merge rules below can look at. Walking every skill entry of every
    // chosen target under the read lock costs milliseconds on a long session, so
    // only those rows' skills are copied: the rows with a tag set (rule B needs
    // one on both sides) and, when the party-class merge can apply, every row.
    HashSet<EntityId> players;
    HashMap<EntityId, std::vector<std::int32_t>> tags;
    std::size_t roster_size = 0;
    m_store->read([&](StorageState const& state) {
        players = HashSet<EntityId>(state.entities.player_entities.begin(), state.entities.player_entities.end());
        tags = HashMap<EntityId, std::vector<std::int32_t>>(state.entities.entity_tags.begin(), state.entities.entity_tags.end());
        roster_size = state.party.roster.size();
    });
    std::optional<HashSet<EntityId>> local_set = combat::local_and_summons(*m_store, copies.owners);
    auto in_local = [&](EntityId x) { return local_set && local_set->contains(x); };
    auto tags_of = [&](EntityId x) -> std::vector<std::int32_t> const* {
        auto found = tags.find(x);
        return found == tags.end() || found->second.empty() ? nullptr : &found->second;
    };
    std::int32_t dungeon = copies.dungeon;
    if (auto code = copies.mob_codes.find(selection.chosen_id); code != copies.mob_codes.end()) {
        if (std::optional<std::int32_t> known = m_npc_table->dungeon_of(static_cast<std::int32_t>(code->second)))
            dungeon = *known;
    }
    bool anchors_possible = dungeon >= 1 && roster_size >= 2;
    HashSet<EntityId> wanted;
    for (auto const& [id, row] : rows) {
        if (anchors_possible || tags_of(id) != nullptr)
            wanted.insert(id);
    }
    HashMap<EntityId, HashSet<std::uint32_t>> skills;
    if (!wanted.empty())
        skills = m_store->skill_codes_by_actor(chosen, wanted);
    auto distinct = [&](EntityId x) -> std::uint64_t {
        auto found = skills.find(x);
        return found == skills.end() ? 0 : found->second.size();
    };

    // 8. Rows of unnamed entities fold into their likely owner.
    std::vector<std::pair<EntityId, EntityId>> merges;
    for (auto const& [x, row] : rows) {
        std::string const& job = row.job;
        if (copies.owners.contains(x) || copies.nicknames.contains(x) || in_local(x))
            continue;
        bool player = players.contains(x);
        if (job.empty() && player)
            continue;
        if (!job.empty() && !player) {
            std::vector<EntityId> found;
            for (auto const& [c, other] : rows) {
                if (c != x && other.job == job && copies.nicknames.contains(c))
                    found.push_back(c);
            }
            if (found.size() == 1) {
                merges.emplace_back(x, found.front());
                continue;
            }
        }
        std::vector<std::int32_t> const* own_tags = tags_of(x);
        if (own_tags == nullptr || distinct(x) == 0)
            continue;
        std::vector<EntityId> found;
        for (auto const& [c, other] : rows) {
            if (c == x)
                continue;
            bool class_fits = other.job == job || (job.empty() && !other.job.empty());
            if (!class_fits || !players.contains(c))
                continue;
            if (player && distinct(c) < 3 * distinct(x))
                continue;
            std::vector<std::int32_t> const* other_tags = tags_of(c);
            if (other_tags == nullptr || !shares_tag(*own_tags, *other_tags))
                continue;
            found.push_back(c);
        }
        if (found.size() == 1) {
            KY_DEBUG("Summon {} attributed to owner {} by power scalar {{{}}}", x, found.front(), fmt::join(*own_tags, ", "));
            merges.emplace_back(x, found.front());
        }
    }

    // 9. Party classes fold into their one anchor inside dungeons.
    std::vector<ClassCandidate> candidates;
    for (auto const& [id, row] : rows) {
        auto amount = saturating_cast<std::int64_t>(row.amount);
        candidates.push_back({ row.job, distinct(id), id, static_cast<std::uint64_t>(std::max<std::int64_t>(amount, 0)) });
    }
    if (auto anchors = combat::party_class_anchors(*m_store, dungeon, candidates)) {
        for (ClassCandidate const& candidate : candidates) {
            bool moved = std::any_of(merges.begin(), merges.end(), [&](auto const& pair) { return pair.first == candidate.actor; });
            if (moved || in_local(candidate.actor))
                continue;
            auto anchor = anchors->find(candidate.class_name);
            if (anchor != anchors->end() && anchor->second != candidate.actor)
                merges.emplace_back(candidate.actor, anchor->second);
        }
    }

    // 10. Merges.
    for (auto const& [moved, receiving] : merges) {
        auto node = rows.extract(moved);
        if (node.empty())
            continue;
        if (auto into = rows.find(receiving); into != rows.end())
            merge_row(into->second, node.mapped());
    }

    double denominator = span.battle_time <= 1000 ? 1000.0 : static_cast<double>(span.battle_time);

    // 11. Heals.
    bool train_filter = m_target_mode == TargetMode::TrainTargets
        && m_store->read([](StorageState const& state) { return state.training.time_limit_ms > 0 && state.training.mode; });
    HashMap<EntityId, std::int64_t> heal_by_row;
    for (auto const& [healer, amount] : m_store->heals_in_window(span.start, span.end)) {
        EntityId r = root(healer);
        if (static_cast<std::int32_t>(r) < 1)
            continue;
        if (train_filter && (!local || r != *local))
            continue;
        std::int64_t& sum = heal_by_row[row_of(r)];
        sum = saturating_sum(sum, amount);
    }
    for (auto const& [id, amount] : heal_by_row) {
        auto [slot, created] = rows.try_emplace(id);
        if (created) {
            std::string row_name = name(id);
            slot->second = new_row(row_name, remembered_class(row_name));
        }
        slot->second.heal_amount = static_cast<double>(amount);
        slot->second.hps = 1000.0 * static_cast<double>(amount) / denominator;
    }

    // 12. Profile data.
    auto [roster, local_name] = m_store->read([](StorageState const& state) {
        return std::pair { HashMap<std::string, RosterEntry>(state.party.roster.begin(), state.party.roster.end()), state.identity.local_name };
    });
    LocalProfile profile = m_store->local_profile();
    std::vector<DeathRecord> deaths;
    if (span.end >= span.start)
        deaths = m_store->deaths_in_window(span.start, span.end);
    std::string_view local_trimmed = local_name ? trimmed(*local_name) : std::string_view {};
    auto is_local_row = [&](EntityId x, MeterRow const& row) {
        return in_local(x) || (!local_trimmed.empty() && local_trimmed == trimmed(row.nickname));
    };

    // 13. Finishing.
    std::vector<EntityId> unnamed;
    for (auto& [x, row] : rows) {
        auto member = members.find(x);
        std::int32_t dead = 0;
        if (member != members.end()) {
            for (DeathRecord const& death : deaths)
                dead += member->second.contains(death.entity) ? 1 : 0;
        }
        row.deaths = dead;
        if (auto entry = roster.find(row.nickname); entry != roster.end()) {
            row.combat_power = entry->second.combat_power;
            row.gear_score = entry->second.gear_score;
        } else {
            row.combat_power = 0;
            row.gear_score = 0;
        }
        if (is_local_row(x, row) && row.combat_power < 1 && profile.known)
            row.combat_power = profile.combat_power;
        if (row.job.empty()) {
            if (in_local(x) || row.heal_amount > 0) {
                row.job = remembered_class(row.nickname).value_or("Unknown");
            } else {
                unnamed.push_back(x);
                continue;
            }
        }
        row.dps = 1000.0 * row.amount / denominator;
        row.damage_contribution = total > 0 ? row.amount / total * 100.0 : 0.0;
    }
    for (EntityId x : unnamed)
        rows.erase(x);

    // 14. The open-world boss "Others" row.
    double shown_total = total;
    bool world_boss = false;
    if (selection.chosen_id != 0 && local) {
        auto code = copies.mob_codes.find(selection.chosen_id);
        world_boss = code != copies.mob_codes.end() && is_world_boss(code->second) && copies.dungeon == 0;
    }
    if (world_boss)
        world_boss_rows(snapshot, rows, shown_total, selection, copies, local, total, denominator);

    snapshot.battle_time = span.battle_time;
    snapshot.map.clear();
    for (auto& [id, row] : rows)
        snapshot.map.emplace(static_cast<std::int32_t>(id), std::move(row));

    // 15. The shown total, and the killed-target rule.
    snapshot.target_total_damage = saturating_cast<std::int64_t>(shown_total);
    if (snapshot.target_max_hp >= 1 && selection.chosen_id != 0 && m_store->is_killed(selection.chosen_id)) {
        snapshot.target_total_damage = snapshot.target_max_hp;
        snapshot.target_current_hp = 0;
    }
}

void DpsCalculator::world_boss_rows(DpsSnapshot& snapshot, HashMap<EntityId, MeterRow>& rows, double& shown_total,
    MeterSelection const& selection, SnapshotCopies const& copies, std::optional<EntityId> local, double total, double denominator)
{
    (void)local;
    // 1. Only the party's rows stay.
    HashSet<std::string> roster_names;
    std::optional<std::string> local_name;
    m_store->read([&](StorageState const& state) {
        for (auto const& [name, entry] : state.party.roster)
            roster_names.insert(std::string(trimmed(name)));
        local_name = state.identity.local_name;
    });
    std::optional<HashSet<EntityId>> local_set = combat::local_and_summons(*m_store, copies.owners);
    std::string_view local_trimmed = local_name ? trimmed(*local_name) : std::string_view {};
    double kept = 0;
    std::erase_if(rows, [&](auto const& entry) {
        std::string_view nickname = trimmed(entry.second.nickname);
        bool ours = (local_set && local_set->contains(entry.first)) || (!local_trimmed.empty() && nickname == local_trimmed)
            || roster_names.contains(std::string(nickname));
        return !ours;
    });
    for (auto const& [id, row] : rows)
        kept += row.amount;

    // 2. - 3. What everybody else did: the HP lost since the boss was first seen, less the party's part.
    std::int64_t hp = m_store->is_killed(selection.chosen_id) ? 0 : snapshot.target_current_hp;
    std::int64_t others = 0;
    auto target = copies.targets.find(selection.chosen_id);
    if (hp >= 0 && target != copies.targets.end()) {
        TargetTotals const& t = target->second;
        std::erase_if(m_world_boss_baselines, [&](auto const& entry) {
            auto found = copies.targets.find(entry.first);
            return found == copies.targets.end() || found->second.first_ms != entry.second.first_ms;
        });
        if (!m_world_boss_baselines.contains(t.target) && m_world_boss_baselines.size() >= MAX_WORLD_BOSSES) {
            auto oldest = m_world_boss_baselines.begin();
            for (auto it = m_world_boss_baselines.begin(); it != m_world_boss_baselines.end(); ++it) {
                if (it->second.last_seen_ms < oldest->second.last_seen_ms)
                    oldest = it;
            }
            m_world_boss_baselines.erase(oldest);
        }
        auto [slot, created] = m_world_boss_baselines.try_emplace(t.target);
        WorldBossBaseline& entry = slot->second;
        if (created) {
            std::int64_t observed = saturating_cast<std::int64_t>(total);
            entry = { t.first_ms, t.last_ms, t.total, observed, observed };
            entry.baseline = saturating_sum(observed, hp);
        }
        std::int64_t lost = saturating_sub(entry.baseline, hp);
        if (lost < 1)
            lost = 0;
        if (entry.last_seen_ms < t.last_ms) {
            entry.last_seen_ms = t.last_ms;
            entry.total_seen = t.total;
            entry.observed = lost;
        }
        double rest = static_cast<double>(lost) - kept;
        others = rest > 0 ? saturating_cast<std::int64_t>(rest) : 0;
    }

    // 4. - 5.
    if (others > 0) {
        MeterRow row = new_row("Others", std::string {});
        row.is_others = true;
        row.amount = static_cast<double>(others);
        rows.insert_or_assign(OTHERS_ROW_ID, std::move(row));
    }
    shown_total = kept + static_cast<double>(others);
    for (auto& [id, row] : rows) {
        row.dps = 1000.0 * row.amount / denominator;
        row.damage_contribution = shown_total > 0 ? row.amount / shown_total * 100.0 : 0.0;
    }
}

}

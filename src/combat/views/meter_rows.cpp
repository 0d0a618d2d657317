/*
 * Turns the chosen targets' damage totals into the finished rows of a snapshot.
 * DpsCalculator::build_rows drives it: damage is summed per actor, actors are gathered into rows
 * through RowIdentity, and the RowTable then takes on stagger, damage received, folds, heals and
 * rates. The order matters, since the store query needs the row ids and the shares divide by a
 * total fixed before rows are folded or dropped. An open-world boss takes an extra pass that
 * replaces the shown total.
 */
#include "combat/views/meter_rows.h"

#include "base/saturate.h"
#include "base/text.h"
#include "combat/entity_id.h"
#include "combat/views/meter_input.h"
#include "combat/views/row_identity.h"
#include "combat/views/snapshot_copies.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "logging/log.h"

#include <algorithm>

#include <fmt/format.h>

namespace ky::combat {

// Rates and deaths are not carried over: add_heals and finish_row set them after the folds.
void merge_row(MeterRow& into, MeterRow const& from)
{
    into.amount += from.amount;
    into.heal_amount += from.heal_amount;
    into.damage_received = saturating_sum(into.damage_received, from.damage_received);
    into.stagger = saturating_sum(into.stagger, from.stagger);
    for (auto const& [code, amount] : from.stagger_skills)
        into.stagger_skills[code] = saturating_sum(into.stagger_skills[code], amount);
}

bool PartyRows::is_local(EntityId id, MeterRow const& row) const
{
    // An empty local_name is ruled out first, since it would otherwise match a row without a
    // nickname.
    return (local_set && local_set->contains(id)) || (!local_name.empty() && local_name == trimmed_name(row.nickname));
}

// While roster_names is empty this answers the same as is_local; build_rows fills the set only for
// a world boss.
bool PartyRows::is_party(EntityId id, MeterRow const& row) const
{
    return is_local(id, row) || roster_names.contains(std::string(trimmed_name(row.nickname)));
}

namespace {

// Each actor's damage on the chosen targets, and the first class index met for it.
struct ChosenActors {
    HashMap<EntityId, std::int64_t> damage;
    HashMap<EntityId, std::uint8_t> class_of;
};

ChosenActors chosen_actors(HashSet<EntityId> const& chosen, TargetTotalsMap const& targets)
{
    ChosenActors found;
    for (EntityId target : chosen) {
        auto totals = targets.find(target);
        if (totals == targets.end())
            continue;
        for (ActorTotals const& actor : totals->second.actors) {
            std::int64_t& sum = found.damage[actor.actor];
            // An actor that hit several chosen targets gets one sum: 400 on one and 600 on another
            // gives 1000.
            sum = saturating_sum(sum, actor.total);
            // An index above 8 is not recorded, so the row's class must then come from the memory
            // or from another actor of the row.
            if (actor.class_index <= 8)
                found.class_of.try_emplace(actor.actor, actor.class_index);
        }
    }
    return found;
}

// The rows under construction.
struct RowTable {
    HashMap<EntityId, MeterRow> rows;
    // The root owners whose damage went into each row.
    HashMap<EntityId, HashSet<EntityId>> members;
    // Every damage counted, also of actors whose rows are dropped later.
    double total { 0 };
};

// Players before summons, then by id as signed numbers: a player's own class
// is met before its summons' classes.
std::vector<std::pair<EntityId, std::int64_t>> in_row_order(HashMap<EntityId, std::int64_t> const& damage, RowIdentity const& identity)
{
    std::vector<std::pair<EntityId, std::int64_t>> order(damage.begin(), damage.end());
    // Ids are map keys and so differ, which makes the order independent of how the hash map
    // iterates. Read as signed, 0xFFFFFFFF is -1 and sorts before 1.
    std::sort(order.begin(), order.end(), [&](auto const& a, auto const& b) {
        bool a_own = identity.root(a.first) == a.first;
        bool b_own = identity.root(b.first) == b.first;
        if (a_own != b_own)
            return a_own;
        return static_cast<std::int32_t>(a.first) < static_cast<std::int32_t>(b.first);
    });
    return order;
}

// The first actor to give a class sets it, a summon never overrides one, and a
// player's own class replaces a class that came from elsewhere.
void take_class(MeterRow& row, std::string_view korean, bool from_summon, std::string_view row_name, RememberedClasses& classes)
{
    // A job filled from the memory counts as already set, so a summon cannot change it. An
    // unchanged class returns before the memory is written.
    if (!row.job.empty() && (from_summon || row.job == korean))
        return;
    row.job = std::string(korean);
    classes.remember(row_name, korean);
}

// Groups actors in two steps: root leads from a summon to its owner, and representative leads from
// the owner to the one id that stands for its display name. With summon 900 owned by 50, and 50
// represented by 40, the damage of 900 goes into row 40 while members[40] records 50.
RowTable player_rows(ChosenActors const& chosen, RowIdentity const& identity, RememberedClasses& classes)
{
    RowTable table;
    for (auto const& [actor, damage] : in_row_order(chosen.damage, identity)) {
        EntityId r = identity.root(actor);
        // Damage whose root is not an actor id is left out of the total as well as the rows, so it
        // lowers nobody's share.
        if (!is_actor_id(r))
            continue;
        EntityId id = identity.representative(r);
        table.members[id].insert(r);
        table.total += static_cast<double>(damage);
        std::string row_name = identity.name(r);
        auto [slot, created] = table.rows.try_emplace(id);
        MeterRow& row = slot->second;
        if (created)
            row.job = classes.find(row_name).value_or(std::string {});
        row.nickname = row_name;
        row.amount += static_cast<double>(damage);
        if (auto known = chosen.class_of.find(actor); known != chosen.class_of.end())
            take_class(row, korean_class_name(known->second), actor != r, row_name, classes);
    }
    return table;
}

// Must run before fold_rows: a row that was moved away could no longer be found under its
// representative, and its stagger would be skipped. merge_row carries the sums along afterwards.
void add_stagger(RowTable& table, RowIdentity const& identity, MeterRowsInput const& input, i18n::SkillNames const& names)
{
    for (auto const& [key, amount] : input.stagger) {
        auto row = table.rows.find(identity.representative(identity.root(key.first)));
        if (row == table.rows.end())
            continue;
        row->second.stagger = saturating_sum(row->second.stagger, amount);
        auto code = names.canonical_code(static_cast<std::int32_t>(key.second));
        row->second.stagger_skills[code] = saturating_sum(row->second.stagger_skills[code], amount);
    }
}

void add_damage_received(RowTable& table, RowIdentity const& identity, HashSet<EntityId> const& chosen, TargetTotalsMap const& targets)
{
    for (EntityId target : chosen) {
        auto totals = targets.find(target);
        if (totals == targets.end())
            continue;
        for (ActorTotals const& actor : totals->second.actors) {
            if (actor.received_total < 1)
                continue;
            // player_rows made a row for each actor in these same totals whose root is an actor
            // id, even with zero damage, so the lookup misses only the others.
            if (auto row = table.rows.find(identity.representative(identity.root(actor.actor))); row != table.rows.end())
                row->second.damage_received = saturating_sum(row->second.damage_received, actor.received_total);
        }
    }
}

// Finds the folds of unnamed rows and of party classes, in the rows' order, and
// moves each folded row into its receiving row; a row whose receiving row was
// moved away before it is dropped.
void fold_rows(RowTable& table, RowIdentity& identity, MeterRowsInput const& input, std::int32_t dungeon)
{
    auto distinct = [&](EntityId id) -> std::uint64_t {
        auto found = input.skills.find(id);
        return found == input.skills.end() ? 0 : found->second.size();
    };
    // Both lists are filled before any row is moved, so each decision sees the rows' own figures
    // and not partly merged ones.
    std::vector<FoldCandidate> candidates;
    std::vector<ClassCandidate> classes;
    for (auto const& [id, row] : table.rows) {
        candidates.push_back({ id, row.job, identity.has_nickname(id), input.players.contains(id), distinct(id) });
        auto amount = saturating_cast<std::int64_t>(row.amount);
        // Clamped at 0 before the cast, since -1 would become 18446744073709551615 as an unsigned
        // number.
        classes.push_back({ row.job, distinct(id), id, static_cast<std::uint64_t>(std::max<std::int64_t>(amount, 0)) });
    }
    for (FoldCandidate const& row : candidates) {
        if (!identity.may_fold(row.id))
            continue;
        FoldSubject subject { row.id, row.class_name, row.player, row.skills };
        std::optional<FoldOwner> owner = unnamed_owner(subject, candidates, input.tags, ClassEvidence::RowJob);
        if (!owner)
            continue;
        if (owner->rule == FoldRule::SharedTag) {
            // unnamed_owner answers SharedTag only when the row has a non-empty tag list, so this
            // find cannot miss.
            std::vector<std::int32_t> const& tags = input.tags.find(row.id)->second;
            KY_DEBUG("Summon {} attributed to owner {} by power scalar {{{}}}", row.id, owner->id, fmt::join(tags, ", "));
        }
        identity.fold(row.id, owner->id);
    }
    std::vector<std::uint8_t> roster_classes;
    for (auto const& [name, entry] : input.roster)
        roster_classes.push_back(entry.class_index);
    if (auto anchors = party_class_anchors(dungeon, roster_classes, classes))
        fold_into_anchors(identity, classes, *anchors, LocalRow::Stays);
    for (auto const& [moved, receiving] : identity.folds()) {
        // Folds are applied in the order they were recorded. With 5 into 6 and then 6 into 7, the
        // sums of 5 reach row 7 through row 6. table.total is not changed by a move.
        auto node = table.rows.extract(moved);
        if (node.empty())
            continue;
        if (auto into = table.rows.find(receiving); into != table.rows.end())
            merge_row(into->second, node.mapped());
    }
}

// May add rows: a healer without a damage row gets one with an amount of 0 and no members, so
// finish_row gives it 0 deaths.
void add_heals(RowTable& table, RowIdentity const& identity, MeterRowsInput const& input, bool local_heals_only, double denominator,
    RememberedClasses const& classes)
{
    HashMap<EntityId, std::int64_t> heal_by_row;
    for (auto const& [healer, amount] : input.heals) {
        EntityId r = identity.root(healer);
        // A summon's heals count for its owner, so local_heals_only still lets the local player's
        // summons through.
        if (!is_actor_id(r) || (local_heals_only && r != identity.local()))
            continue;
        std::int64_t& sum = heal_by_row[identity.representative(r)];
        sum = saturating_sum(sum, amount);
    }
    for (auto const& [id, amount] : heal_by_row) {
        auto [slot, created] = table.rows.try_emplace(id);
        if (created) {
            slot->second.nickname = identity.name(id);
            slot->second.job = classes.find(slot->second.nickname).value_or(std::string {});
        }
        // Set rather than added, since heal_by_row already holds the sum over the row's healers.
        slot->second.heal_amount = static_cast<double>(amount);
        slot->second.hps = 1000.0 * static_cast<double>(amount) / denominator;
    }
}

// Deaths, roster figures, the job of a row without one, and the rates. False
// for a row that stays without a job: it is not shown, though its damage stays
// in the total.
bool finish_row(EntityId x, MeterRow& row, RowTable const& table, RowIdentity const& identity, MeterRowsInput const& input,
    PartyRows const& party, double denominator, RememberedClasses const& classes)
{
    row.deaths = 0;
    // The members are root owners, so a summon's death is not counted, while a row with several
    // owners behind it counts the deaths of each.
    if (auto member = table.members.find(x); member != table.members.end()) {
        for (DeathRecord const& death : input.deaths)
            row.deaths += member->second.contains(death.entity) ? 1 : 0;
    }
    auto roster = input.roster.find(row.nickname);
    row.combat_power = roster == input.roster.end() ? 0 : roster->second.combat_power;
    row.gear_score = roster == input.roster.end() ? 0 : roster->second.gear_score;
    // A solo player has no roster entry: its own records give both figures.
    if (party.is_local(x, row) && row.combat_power < 1 && input.profile.known)
        row.combat_power = input.profile.combat_power;
    if (party.is_local(x, row) && row.gear_score < 1)
        row.gear_score = input.profile.gear_score;
    if (row.job.empty()) {
        // Reads heal_amount, so add_heals has to run first.
        if (!identity.is_local(x) && !(row.heal_amount > 0))
            return false;
        row.job = classes.find(row.nickname).value_or("Unknown");
    }
    row.dps = 1000.0 * row.amount / denominator;
    // The total still includes dropped rows, so the shares shown can add up to less than 100. An
    // amount of 250 in a total of 1000 gives 25; a total of 0 gives 0 instead of a division by
    // zero.
    row.damage_contribution = table.total > 0 ? row.amount / table.total * 100.0 : 0.0;
    return true;
}

void finish_rows(RowTable& table, RowIdentity const& identity, MeterRowsInput const& input, PartyRows const& party, double denominator,
    RememberedClasses const& classes)
{
    for (auto it = table.rows.begin(); it != table.rows.end();) {
        if (finish_row(it->first, it->second, table, identity, input, party, denominator, classes))
            ++it;
        else
            it = table.rows.erase(it);
    }
}

// The local player's rows; the party's names are added only where they are asked.
PartyRows local_rows(RowIdentity const& identity, MeterRowsInput const& input)
{
    PartyRows party;
    party.local_set = identity.local_set();
    if (input.local_name)
        party.local_name = std::string(trimmed_name(*input.local_name));
    return party;
}

HashSet<std::string> roster_names(MeterRowsInput const& input)
{
    HashSet<std::string> names;
    for (auto const& [name, entry] : input.roster)
        names.insert(std::string(trimmed_name(name)));
    return names;
}

// The store's dungeon, or the chosen target's when the NPC table knows it.
std::int32_t fight_dungeon(SnapshotCopies const& copies, EntityId chosen, i18n::NpcTable const& npc_table)
{
    // The table's answer for the target wins; a target without a mob code, or one the table does
    // not know, falls back to the store's dungeon.
    if (auto code = copies.mob_codes.find(chosen); code != copies.mob_codes.end()) {
        if (std::optional<std::int32_t> known = npc_table.dungeon_of(static_cast<std::int32_t>(code->second)))
            return *known;
    }
    return copies.dungeon;
}

bool shows_world_boss(SnapshotCopies const& copies, EntityId chosen, std::optional<EntityId> local)
{
    // Tests copies.dungeon and not the result of fight_dungeon, so the NPC table's entry for the
    // target has no say here.
    if (chosen == 0 || !local || copies.dungeon != 0)
        return false;
    auto code = copies.mob_codes.find(chosen);
    return code != copies.mob_codes.end() && is_world_boss(code->second);
}

}

// The snapshot must already hold the target's current and maximum HP, which are read below. Its
// map is rebuilt on each call.
void DpsCalculator::build_rows(DpsSnapshot& snapshot, MeterSelection const& selection, FightSpan const& span, SnapshotCopies const& copies,
    std::optional<EntityId> local)
{
    ChosenActors chosen = chosen_actors(selection.chosen_set, copies.targets);
    RowIdentity identity(copies.nicknames, copies.owners, local, chosen.damage);
    RowTable table = player_rows(chosen, identity, m_classes);
    std::int32_t dungeon = fight_dungeon(copies, selection.chosen_id, *m_npc_table);
    MeterRowsQuery query { selection.chosen_set, selection.chosen_id, span, {}, dungeon };
    // The query names the rows, so player_rows has to come before the copy from the store.
    for (auto const& [id, row] : table.rows)
        query.row_ids.push_back(id);
    MeterRowsInput input = copy_meter_rows_input(*m_store, query);

    add_stagger(table, identity, input, *m_skill_names);
    add_damage_received(table, identity, selection.chosen_set, copies.targets);
    fold_rows(table, identity, input, dungeon);
    // Battle time is in milliseconds, and a fight of up to a second is rated as a full one: 3000
    // damage in 500 ms gives 3000 per second, not 6000.
    double denominator = span.battle_time <= 1000 ? 1000.0 : static_cast<double>(span.battle_time);
    bool local_heals_only = m_target_mode == TargetMode::TrainTargets && input.train_limit_on;
    add_heals(table, identity, input, local_heals_only, denominator, m_classes);
    PartyRows party = local_rows(identity, input);
    finish_rows(table, identity, input, party, denominator, m_classes);

    double shown_total = table.total;
    if (shows_world_boss(copies, selection.chosen_id, local)) {
        party.roster_names = roster_names(input);
        // A killed boss is passed with 0 HP, so a last known HP in the snapshot is not taken as
        // still left.
        WorldBossFight fight { copies.targets, selection.chosen_id, input.chosen_killed ? 0 : snapshot.target_current_hp, table.total };
        shown_total = keep_party_and_others(table.rows, m_world_boss_baselines, fight, party, denominator);
    }
    snapshot.battle_time = span.battle_time;
    snapshot.map.clear();
    for (auto& [id, row] : table.rows)
        snapshot.map.emplace(static_cast<std::int32_t>(id), std::move(row));
    snapshot.target_total_damage = saturating_cast<std::int64_t>(shown_total);
    // A killed target lost all its HP, whatever the rows add up to.
    if (snapshot.target_max_hp >= 1 && selection.chosen_id != 0 && input.chosen_killed) {
        // Comes last so that it also overrides the world-boss total. With a maximum HP below 1 the
        // summed total stands.
        snapshot.target_total_damage = snapshot.target_max_hp;
        snapshot.target_current_hp = 0;
    }
}

}

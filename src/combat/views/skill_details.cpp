/*
 * Builds the reply that breaks one target's fight down by skill. DpsCalculator::skill_details
 * copies what it needs out of the store and hands it to build_skill_details, which first settles
 * who each actor is shown as and which actors pass the request, then gives both answers to the row
 * builders. Skills and heals are gathered in a table keyed by shown actor and skill, so entries of
 * summons, folded actors and variants of one skill add up in a single row. Hits, deaths and pings
 * leave as offsets from the record's first_ms; only start_time stays absolute.
 */
#include "combat/views/skill_details.h"

#include "combat/ping_tracker.h"
#include "combat/views/dps_calculator.h"
#include "data_files/job.h"
#include "i18n/skill_names.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace ky::combat {

namespace {

// Serves twice: as the starting minimum that any smaller hit replaces, and as the upper bound the
// saturating sums stop at.
constexpr std::int32_t NO_MINIMUM = std::numeric_limits<std::int32_t>::max();
// Over-time rows sit beside the direct rows of the same code under this offset.
constexpr std::uint32_t OVER_TIME_KEY = 1'000'000'000;

using SkillTable = HashMap<std::uint64_t, DetailSkillEntry>;

// The actor takes the upper 32 bits and the skill key the lower 32, so neither can spill into the
// other: actor 2 with key 5 gives 2 * 4294967296 + 5 = 8589934597.
std::uint64_t row_key(EntityId actor, std::uint32_t skill_key) { return (static_cast<std::uint64_t>(actor) << 32) | skill_key; }

// The class comes from the skill code alone, not from the actor who used it; a code that belongs
// to no job gives an empty string.
std::string row_class(std::uint32_t code)
{
    std::optional<data_files::Job> job = data_files::job_of_skill_code(code);
    return job ? std::string(data_files::job_korean_name(*job)) : std::string {};
}

std::int32_t add_saturating(std::int32_t a, std::int64_t b)
{
    // The addend is clamped to the 32-bit range first, so the 64-bit sum cannot overflow. The
    // result is clamped again: 2147483000 plus 1000 is 2147484000 and comes out as 2147483647.
    std::int64_t sum = static_cast<std::int64_t>(a) + std::clamp<std::int64_t>(b, std::numeric_limits<std::int32_t>::min(), NO_MINIMUM);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(), NO_MINIMUM));
}

// Plain 32-bit sums, wrapping as the counters do.
std::int32_t add_wrapping(std::int32_t a, std::uint32_t b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b); }

// The fight's length, 0 when the times are out of order.
std::int64_t battle_time(TargetRecord const& record) { return std::max<std::int64_t>(saturating_sub(record.last_ms, record.first_ms), 0); }

// A skill shows under its base code (the code without its last four digits) when
// the base has a name and the code has none of its own or the same one.
std::int32_t folded_code(i18n::SkillNames const& names, std::int32_t code)
{
    // Integer division drops the last four digits, so 12345678 gives the base 12340000.
    std::int32_t base = code / 10'000 * 10'000;
    std::string base_name = names.get(base);
    std::string own_name = names.get(code);
    // A code with a different name of its own keeps its own row, and so does one whose base has no
    // name.
    return !base_name.empty() && (own_name.empty() || own_name == base_name) ? base : code;
}

// The actors whose rows are wanted: the given ids, every actor shown under one
// of their rows, and every actor folded into one of them. None when every actor is.
std::optional<HashSet<EntityId>> selection_filter(
    RowIdentity const& identity, TargetRecord const& record, std::optional<std::vector<EntityId>> const& actor_ids)
{
    // No list means no filter, but an empty list is a filter that nothing passes.
    if (!actor_ids)
        return std::nullopt;
    // Requested ids are turned into representatives, so asking for any owner of a shared name
    // selects the whole row.
    HashSet<EntityId> selection;
    for (EntityId id : *actor_ids)
        selection.insert(identity.representative(id));
    HashSet<EntityId> filter(actor_ids->begin(), actor_ids->end());
    for (auto const& [id, actor] : record.actors) {
        EntityId a = identity.root(id);
        // Follows the same path as the row builders: root owner, then fold, then representative.
        // The root owner is what goes into the filter, because skill_rows tests that id before it
        // applies any fold.
        if (identity.counted(id) && selection.contains(identity.representative(identity.folded(a))))
            filter.insert(a);
    }
    // Folded actors are added from the fold list too, so they pass even when they have no entry
    // among the record's actors.
    for (auto const& [moved, into] : identity.folds()) {
        if (selection.contains(identity.representative(into)))
            filter.insert(moved);
    }
    return filter;
}

// Adds one skill entry to a row that may already hold others. Counts wrap while damage and healing
// sums saturate, so a huge total stays at the 32-bit limit instead of turning negative.
void add_skill(DetailSkillEntry& row, SkillEntry const& s, std::int64_t first)
{
    row.time = add_wrapping(row.time, s.count);
    row.dmg = add_saturating(row.dmg, s.total);
    row.multi_hit_count = add_wrapping(row.multi_hit_count, s.multi_count);
    row.multi_hit_damage = add_saturating(row.multi_hit_damage, s.multi_damage);
    row.multi_hit_hits = add_wrapping(row.multi_hit_hits, static_cast<std::uint32_t>(s.multi_parts));
    // Works only if the row's minimum started at NO_MINIMUM; a row starting at 0 would keep 0
    // whatever the hits were.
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
    // Times are appended entry by entry, so a row fed by several entries is not sorted by time as
    // a whole.
    for (std::int64_t at : s.hit_times)
        row.hit_timestamps.push_back(saturating_sub(at, first));
    // A flag set in any entry stays set. The row keeps the length its first entry gave it: a row
    // of {1, 0} merged with {0, 1, 1} becomes {1, 1}.
    for (std::size_t i = 0; i < s.specs.size() && i < row.specs.size(); ++i)
        row.specs[i] = row.specs[i] || s.specs[i];
}

// A fresh row of `code`; a named over-time row carries `over_time_suffix`.
DetailSkillEntry start_row(i18n::SkillNames const& names, EntityId actor, std::int32_t code, bool over_time, std::string_view over_time_suffix)
{
    DetailSkillEntry row;
    row.actor_id = static_cast<std::int32_t>(actor);
    row.code = code;
    row.name = names.name_of(code);
    // An unnamed row stays unnamed, so no row is labelled with the suffix alone.
    if (over_time && !row.name.empty())
        row.name = fmt::format("{}{}", row.name, over_time_suffix);
    row.job = row_class(static_cast<std::uint32_t>(code));
    row.is_dot = over_time;
    return row;
}

// Moves the rows out, so the table must not be read afterwards. They come in the table's walk
// order, not sorted.
std::vector<DetailSkillEntry> skill_rows_of(SkillTable& table)
{
    std::vector<DetailSkillEntry> rows;
    rows.reserve(table.size());
    for (auto& [key, row] : table)
        rows.push_back(std::move(row));
    return rows;
}

std::vector<DetailSkillEntry> skill_rows(TargetRecord const& record, RowIdentity const& identity,
    std::optional<HashSet<EntityId>> const& filter, i18n::SkillNames const& names)
{
    SkillTable table;
    for (ActorEntry const* actor : actors_by_id(record)) {
        EntityId a = identity.root(actor->actor);
        // The filter is asked about the root owner, before folding, which is why selection_filter
        // collects root owners and moved ids.
        if (!identity.counted(actor->actor) || (filter && !filter->contains(a)))
            continue;
        // The root owner comes first because folds are recorded for owners, not for their summons;
        // the representative comes last so that a fold into a shared name lands on that name's
        // row.
        EntityId shown = identity.representative(identity.folded(a));
        for (auto const& [key, s] : actor->skills) {
            std::int32_t code = folded_code(names, static_cast<std::int32_t>(s.skill));
            // Direct and over-time damage of one code stay apart: code 12340000 has key 12340000
            // for direct hits and 1012340000 for over-time ones.
            std::uint32_t skill_key = static_cast<std::uint32_t>(code) + (s.is_dot ? OVER_TIME_KEY : 0);
            auto [slot, created] = table.try_emplace(row_key(shown, skill_key));
            if (created) {
                slot->second = start_row(names, shown, code, s.is_dot, " - DOT");
                // The first entry fixes how many specs the row has, and add_skill merges only
                // within that length.
                slot->second.specs.assign(s.specs.begin(), s.specs.end());
                slot->second.min_dmg = NO_MINIMUM;
            }
            add_skill(slot->second, s, record.first_ms);
        }
    }
    std::vector<DetailSkillEntry> rows = skill_rows_of(table);
    for (DetailSkillEntry& row : rows) {
        // No entry brought a smaller minimum, so the starting value is replaced by 0 before it can
        // reach the page.
        if (row.min_dmg == NO_MINIMUM)
            row.min_dmg = 0;
    }
    return rows;
}

// The heals of the fight's span, one row per shown healer and heal skill.
std::vector<DetailSkillEntry> heal_rows(
    DetailsInput const& input, RowIdentity const& identity, std::optional<HashSet<EntityId>> const& filter, i18n::SkillNames const& names)
{
    std::int64_t first = input.record.first_ms;
    SkillTable table;
    for (auto const& [healer, heal] : input.heals) {
        EntityId m = identity.root(healer);
        // With local_heals_only set, a summon's heals still pass when its root owner is the local
        // player.
        if (!identity.counted(healer) || (input.local_heals_only && m != input.local))
            continue;
        EntityId shown = identity.representative(identity.folded(m));
        // Heals are tested by the row they appear under, while skill_rows tests the root owner.
        if (filter && !filter->contains(shown))
            continue;
        for (auto const& [key, skill] : heal.skills) {
            auto [code, over_time] = key;
            // Heal codes are used as they are, without folded_code, so each code keeps its own
            // row.
            auto [slot, created] = table.try_emplace(row_key(shown, code + (over_time ? OVER_TIME_KEY : 0)));
            if (created)
                slot->second = start_row(names, shown, static_cast<std::int32_t>(code), over_time, " - HoT");
            // Summed in 64 bits for this entry alone; the row's total may already hold heals of
            // another healer shown under the same row.
            std::int64_t sum = 0;
            for (HealHit const& hit : skill.hits) {
                slot->second.time = add_wrapping(slot->second.time, 1);
                slot->second.hit_timestamps.push_back(saturating_sub(hit.at, first));
                sum = saturating_sum(sum, hit.amount);
            }
            slot->second.dmg = add_saturating(slot->second.dmg, std::min<std::int64_t>(sum, NO_MINIMUM));
        }
    }
    return skill_rows_of(table);
}

// The deaths of players and named actors, on the fight's clock.
std::vector<DeathPoint> death_points(DetailsInput const& input, RowIdentity const& identity)
{
    std::int64_t first = input.record.first_ms;
    std::int64_t length = battle_time(input.record);
    std::vector<DeathPoint> points;
    for (DeathRecord const& death : input.deaths) {
        if (!input.players.contains(death.entity) && !input.nicknames.contains(death.entity))
            continue;
        DeathPoint point;
        // The entity is looked up directly, without going to a root owner first.
        point.actor_id = static_cast<std::int32_t>(identity.representative(identity.folded(death.entity)));
        // A death after the last hit is drawn at the end of the fight: with a span from 10000 to
        // 70000, a death at 72000 would be 62000 and becomes 60000.
        point.ts_ms = std::min(saturating_sub(death.at, first), length);
        if (death.revived_ms) {
            std::int64_t revived = saturating_sub(*death.revived_ms, first);
            // A revival after the end is left unset, so within this fight the actor counts as
            // still dead.
            if (revived <= length)
                point.revived_ms = revived;
        }
        points.push_back(point);
    }
    return points;
}

// Both ends of the span count: for 10000 to 70000, samples at those times become 0 and 60000, and
// one at 70001 is dropped.
std::vector<PingPoint> ping_in_span(std::vector<PingPoint> const& samples, TargetRecord const& record)
{
    std::vector<PingPoint> points;
    for (PingPoint const& sample : samples) {
        if (sample.ts_ms >= record.first_ms && sample.ts_ms <= record.last_ms)
            points.push_back({ saturating_sub(sample.ts_ms, record.first_ms), sample.ping_ms });
    }
    return points;
}

}

TargetDetailsResponse build_skill_details(
    DetailsInput const& input, DetailsRequest const& request, DetailsTables const& tables, std::vector<PingPoint> const& ping)
{
    // One identity serves the filter, both kinds of rows and the deaths, so an actor cannot appear
    // under different ids within a reply.
    RowIdentity identity = details_identity(input, tables.npc_table);
    std::optional<HashSet<EntityId>> filter = selection_filter(identity, input.record, request.actor_ids);
    TargetDetailsResponse reply;
    reply.target_id = static_cast<std::int32_t>(request.target);
    reply.skills = skill_rows(input.record, identity, filter, tables.skill_names);
    // The damage of the whole record, even when the filter narrows the rows, so the rows may add
    // up to less.
    reply.total_target_damage = input.record.total;
    reply.battle_time = battle_time(input.record);
    reply.start_time = input.record.first_ms;
    // A summary ends here; heals, pings, deaths and maximum HP keep their default values.
    if (request.form == DetailsForm::SummaryOnly)
        return reply;
    reply.heal_skills = heal_rows(input, identity, filter, tables.skill_names);
    reply.ping_history = ping_in_span(ping, input.record);
    reply.deaths = death_points(input, identity);
    reply.max_hp = input.max_hp.value_or(0);
    return reply;
}

TargetDetailsResponse DpsCalculator::skill_details(
    EntityId target, std::optional<std::vector<EntityId>> const& actor_ids, bool summary_only) const
{
    DetailsRequest request { target, actor_ids, summary_only ? DetailsForm::SummaryOnly : DetailsForm::Full };
    // Everything after this works on the copy, so the store is not held while rows are built.
    std::optional<DetailsInput> input = copy_details_input(*m_store, target, request.form);
    // Without input for the target the reply carries only its id.
    if (!input) {
        TargetDetailsResponse unknown;
        unknown.target_id = static_cast<std::int32_t>(target);
        return unknown;
    }
    // A summary never reads the pings, so their samples are not fetched for it.
    std::vector<PingPoint> ping = request.form == DetailsForm::Full ? m_ping_tracker->samples() : std::vector<PingPoint> {};
    return build_skill_details(*input, request, { *m_skill_names, *m_npc_table }, ping);
}

}

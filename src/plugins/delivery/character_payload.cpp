/*
 * Builds the JSON object that describes the local character. One step copies what is needed from
 * the data store into a plain facts value, and the other turns those facts into JSON without
 * touching the store. Progress values carry an owner name of their own and are written only when
 * it matches the identity's name; otherwise their members are null. Cooldown reduction is matched
 * by entity instead, and the membership end is written without a match.
 */
#include "plugins/delivery/character_payload.h"

#include "base/text.h"
#include "combat/records/item_stack_json.h"
#include "combat/store/buffs/buffs_read.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_read.h"
#include "combat/store/progress/progress_read.h"
#include "data_files/job.h"
#include "json/json.h"

#include <algorithm>
#include <string>
#include <utility>

namespace ky::plugins {

namespace {

constexpr std::uint16_t COOLDOWN_DECREASE = 215;
constexpr std::uint16_t COOLDOWN_INCREASE = 385;

template<typename T>
nlohmann::json json_or_null(std::optional<T> const& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Times left count up from 0; a negative one the game could not mean reads as 0.
std::uint64_t non_negative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// An id-keyed map as an object keyed by the id's decimal text, null when empty.
template<typename Map, typename Write>
nlohmann::json entry_map(Map const& map, Write write)
{
    // An empty map gives null rather than an empty object, so a reader cannot tell it from
    // progress that belongs to another character.
    if (map.empty())
        return nullptr;
    nlohmann::json out = nlohmann::json::object();
    // JSON member names must be text, so id 7 becomes "7".
    for (auto const& [id, value] : map)
        out[std::to_string(id)] = write(value);
    return out;
}

// Null when the index matches no job, so an unknown class does not fail the whole object.
nlohmann::json class_name(std::uint8_t class_index)
{
    auto job = data_files::job_from_index(class_index);
    if (!job)
        return nullptr;
    return std::string(data_files::job_korean_name(*job));
}

nlohmann::json cooldown_reduction(CharacterFacts const& facts)
{
    // Stats count only when they are known to belong to the local entity; a missing id on either
    // side gives null rather than a guess.
    if (!facts.stats || !facts.local_entity || !facts.stats->entity)
        return nullptr;
    if (*facts.local_entity != static_cast<std::int64_t>(*facts.stats->entity))
        return nullptr;
    auto const& stats = facts.stats->stats;
    // No stats at all means the reduction is unknown, which is different from a reduction of 0.
    if (stats.empty())
        return nullptr;
    // Stat values are unsigned on the wire and signed hundredths of a percent.
    auto stat = [&](std::uint16_t id) -> std::int64_t {
        // A stat absent from a filled map counts as 0. The cast to 32 signed bits restores
        // negative values: 4294967196 reads as -100.
        auto found = stats.find(id);
        return found == stats.end() ? 0 : static_cast<std::int32_t>(found->second);
    };
    // With a decrease of 1500 and an increase of 500 the result is 10.0 percent; it is negative
    // when the increase is larger. The subtraction runs in 64 bits, so two 32-bit values cannot
    // overflow it.
    return static_cast<double>(stat(COOLDOWN_DECREASE) - stat(COOLDOWN_INCREASE)) / 100.0;
}

}

CharacterFacts character_facts(combat::DataStorage const& store)
{
    CharacterFacts facts;
    facts.identity = store.identity().local_identity();
    facts.progress = store.progress().progress_view();
    facts.stats = store.buffs().current_stats();
    facts.local_entity = store.identity().local_entity();
    facts.membership_end = store.progress().membership_end();
    return facts;
}

// Two missing names do not match, so progress without a known owner is never shown as this
// character's. White space around the names is ignored, but case counts.
bool same_character(std::optional<std::string> const& identity_name, std::optional<std::string> const& counters_name)
{
    return identity_name && counters_name && trim_whitespace(*identity_name) == trim_whitespace(*counters_name);
}

// Rows follow ascending map key, and the key itself is not added to the row. Each stack goes
// through its record text and back so that it has the same members as elsewhere. An empty map
// gives an empty array, not null.
nlohmann::json inventory_rows_json(std::map<std::uint32_t, combat::ItemStack> const& stacks)
{
    nlohmann::json rows = nlohmann::json::array();
    for (auto const& [slot, stack] : stacks)
        rows.push_back(nlohmann::json::parse(json::to_text(stack)));
    return rows;
}

nlohmann::json character_json(CharacterFacts const& facts, bool with_inventory)
{
    combat::LocalIdentity const& identity = facts.identity;
    combat::ProgressView const& progress = facts.progress;
    // Decided once and used for all the progress members below, so they appear or turn null
    // together when the character changes before its counters do.
    bool const same = same_character(identity.name, progress.progress_owner);

    nlohmann::json out = nlohmann::json::object();
    out["name"] = json_or_null(identity.name);
    out["serverId"] = identity.server;
    out["level"] = json_or_null(identity.level);
    out["class"] = class_name(identity.class_index);
    out["combatPower"] = json_or_null(identity.combat_power);
    out["gearScore"] = json_or_null(identity.gear_score);
    // The nested pairs each start with a string, so the JSON library reads the braces as an object
    // with two members, not as an array.
    out["odyleEnergy"] = same && progress.odyle_energy
        ? nlohmann::json { { "basic", progress.odyle_energy->basic }, { "charged", progress.odyle_energy->charged } }
        : nlohmann::json(nullptr);
    out["contentCounts"] = same
        ? entry_map(progress.content_counts, [](combat::ContentCount const& c) { return nlohmann::json::array({ c.count, c.extra }); })
        : nlohmann::json(nullptr);
    // Keying the limits by entry lets them share the map writer; of two limits with one entry, the
    // later wins.
    std::map<std::uint32_t, combat::ShopLimitView> limits;
    for (combat::ShopLimitView const& limit : progress.shop_limits)
        limits[limit.entry] = limit;
    out["shopLimits"] = same ? entry_map(limits,
                            [](combat::ShopLimitView const& limit) {
                                // A limit whose reset has passed has no next reset to tell.
                                nlohmann::json resets = limit.active && limit.resets_at > 0 ? nlohmann::json(limit.resets_at)
                                                                                            : nlohmann::json(nullptr);
                                return nlohmann::json::array({ limit.bought, std::move(resets) });
                            })
                             : nlohmann::json(nullptr);
    out["crafts"] = same ? entry_map(progress.craft_counts, [](std::uint32_t count) { return nlohmann::json(count); }) : nlohmann::json(nullptr);
    out["kinahToday"] = same ? json_or_null(progress.kinah_today) : nlohmann::json(nullptr);
    out["abyssPoints"] = same && progress.abyss_points
        ? nlohmann::json::array({ progress.abyss_points->points, progress.abyss_points->limit })
        : nlohmann::json(nullptr);
    out["contentTimes"] = same ? entry_map(progress.content_times,
                              [](combat::ContentTime const& t) { return nlohmann::json::array({ non_negative(t.time), t.recorded_at }); })
                               : nlohmann::json(nullptr);
    out["contentAdded"] = same ? entry_map(progress.content_added, [](std::int64_t ms) { return nlohmann::json(non_negative(ms)); })
                               : nlohmann::json(nullptr);
    // Without the flag the member is left out altogether; with it, null means the inventory is
    // unknown or belongs to another character.
    if (with_inventory)
        out["inventory"] = same && progress.inventory ? inventory_rows_json(*progress.inventory) : nlohmann::json(nullptr);
    out["cooldownReduction"] = cooldown_reduction(facts);
    // Not tied to the name match, so it can hold a value while the progress members are null.
    out["membershipEnds"] = json_or_null(facts.membership_end);
    return out;
}

}

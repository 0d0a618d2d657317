// The local character's own values and the identity readers assemble from them.

#include "combat/store/identity/self_records.h"

#include "combat/store/core/storage_state.h"
#include "combat/store/names/names.h"
#include "logging/log.h"

#include <string_view>

namespace ky::combat {

namespace {

constexpr std::int64_t AFTER_ABYSS_POINTS_MS = 500;
constexpr std::int64_t AFTER_LOGIN_MS = 3'000;

bool within(std::int64_t now, std::optional<std::int64_t> since, std::int64_t window)
{
    if (!since)
        return false;
    // A start later than now gives a negative age and doesn't count. With a start of 1,000 and a
    // window of 500, 1,500 is inside and 1,501 outside.
    std::int64_t const age = saturating_sub(now, *since);
    return age >= 0 && age <= window;
}

// A record's name that names the local player (both trimmed).
bool names_local(std::optional<std::string> const& record_name, std::optional<std::string_view> local)
{
    // Only the record's name is trimmed here; the caller must pass local already trimmed.
    return local && record_name && trimmed_name(*record_name) == *local;
}

}

void update_self_record(IdentityState& identity, std::string const& name, std::uint8_t class_index, bool level_valid, std::int32_t level)
{
    SelfRecord& record = identity.self_record;
    // Taken before the name is overwritten below. The comparison is exact, so a name that differs
    // only in surrounding blanks counts as another character and loses the stored class and level.
    bool const same = record.name == name;
    if (class_index != NO_CLASS)
        record.class_index = class_index;
    else if (!same)
        record.class_index = NO_CLASS;
    if (level_valid)
        record.level = level;
    else if (!same)
        record.level.reset();
    record.name = name;
}

void set_gear_score(IdentityState& identity, std::int32_t value)
{
    // The name is stored with the value so that local_identity_of can ignore the score once
    // another character is local.
    if (identity.local_name)
        identity.gear_score_record = GearScoreRecord { identity.local_name, value };
}

void set_combat_power(StorageState& state, std::int64_t power, std::int64_t now)
{
    IdentityState& identity = state.identity;
    std::optional<AbyssPointsReport> const& points = state.progress.abyss_points;
    // Either window is enough. Both close when commit_login_figures clears the report and the
    // login start.
    bool const at_login = within(now, points ? std::optional(points->at) : std::nullopt, AFTER_ABYSS_POINTS_MS)
        || within(now, identity.login_started_ms, AFTER_LOGIN_MS);
    if (at_login) {
        KY_INFO("Combat power {} at login, held for the self record", power);
        // Held without a name, because the local name may still be the previous character's. A
        // second message in the window replaces the first.
        identity.held_combat_power = HeldCombatPower { power, now };
        return;
    }
    // A message outside the windows supersedes a power still held, even when there is no local
    // name to store the new one under.
    identity.held_combat_power.reset();
    if (!identity.local_name)
        return;
    // A difference is logged only against the same character's earlier value: 1,200 after 1,000
    // reads as +200, and an equal value logs nothing.
    if (names_local(identity.combat_power_record.name, trimmed_name(*identity.local_name))) {
        std::int64_t const old = identity.combat_power_record.value;
        if (old != power)
            KY_INFO("Combat power {} ({:+})", power, saturating_sub(power, old));
    } else {
        KY_INFO("Combat power {}", power);
    }
    identity.combat_power_record = CombatPowerRecord { identity.local_name, power };
}

LocalIdentity local_identity_of(StorageState const& state, std::uint16_t server, std::int64_t now)
{
    IdentityState const& identity = state.identity;
    LocalIdentity result;
    result.server = server;
    result.name = identity.local_name;
    std::optional<std::string_view> local;
    if (identity.local_name)
        local = trimmed_name(*identity.local_name);
    // Points into the roster, so it is valid only while the caller keeps the read lock.
    RosterEntry const* member = nullptr;
    if (local) {
        auto found = state.party.roster.find(std::string(*local));
        member = found == state.party.roster.end() ? nullptr : &found->second;
    }

    // Records kept under another name are skipped, so a change of character doesn't show the old
    // level and class.
    if (names_local(identity.self_record.name, local)) {
        result.level = identity.self_record.level;
        result.class_index = identity.self_record.class_index;
    }
    // Falls back on the class known for the bound entity, which works without a local name.
    if (result.class_index == NO_CLASS) {
        if (auto entity = identity.local_player()) {
            if (auto known = state.entities.classes.find(*entity); known != state.entities.classes.end())
                result.class_index = known->second;
        }
    }

    // The character's own record wins over the roster, whose zero means no value.
    if (names_local(identity.gear_score_record.name, local))
        result.gear_score = identity.gear_score_record.value;
    else if (member && member->gear_score > 0)
        result.gear_score = member->gear_score;

    // A power held longer than HELD_POWER_AGE_MS without being committed is shown ahead of the
    // stored record. Until then the stored record or the roster answers.
    if (identity.held_combat_power && saturating_sub(now, identity.held_combat_power->at) > HELD_POWER_AGE_MS)
        result.combat_power = identity.held_combat_power->power;
    else if (names_local(identity.combat_power_record.name, local))
        result.combat_power = identity.combat_power_record.value;
    else if (member && member->combat_power > 0)
        result.combat_power = member->combat_power;
    return result;
}

}

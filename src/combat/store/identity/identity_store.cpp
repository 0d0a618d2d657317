/*
 * Connects the local player's identity to the store's lock: getters copy values out of a read, and
 * setters or binding steps run inside one write. The binding rules themselves are free functions
 * that work on the whole state, while this layer checks names, takes the time and copies text
 * before locking. The binding flags are shared state: the records' binding steps and the user's
 * commands both depend on them, so an entity and its flags must change in the same write.
 */
#include "combat/store/identity/identity_write.h"

#include "base/clock.h"
#include "base/text.h"
#include "combat/store/core/store_core.h"
#include "combat/store/identity/local_binding.h"
#include "combat/store/identity/self_records.h"
#include "combat/store/names/names.h"
#include "combat/store/servers/servers_read.h"

namespace ky::combat {

LocalIdentity IdentityRead::local_identity() const
{
    // The server lookup takes its own read locks and so finishes before the read below starts. The
    // server may therefore stem from a slightly earlier state than the other fields.
    std::uint16_t const server = ServersRead(m_core).own_server_with_fallback();
    std::int64_t const now = event_time_ms();
    return m_core.read([&](StorageState const& state) { return local_identity_of(state, server, now); });
}

std::optional<std::int64_t> IdentityRead::local_combat_power() const
{
    std::int64_t now = event_time_ms();
    return m_core.read([&](StorageState const& state) { return state.identity.local_combat_power(now); });
}

LocalProfile IdentityRead::local_profile() const
{
    std::int64_t const now = event_time_ms();
    return m_core.read([&](StorageState const& state) {
        std::optional<std::int64_t> const power = state.identity.local_combat_power(now);
        // Only the gear score is taken from this identity, so 0 can stand in for the server and
        // the separate lookup is spared. Power and gear score come from the same read and belong
        // together.
        std::optional<std::int32_t> const gear = local_identity_of(state, 0, now).gear_score;
        return LocalProfile { power.has_value(), power.value_or(0), gear.value_or(0) };
    });
}

std::optional<std::int64_t> IdentityRead::local_entity() const
{
    return m_core.read([](StorageState const& state) { return state.identity.local_entity; });
}

std::optional<EntityId> IdentityRead::local_player() const
{
    return m_core.read([](StorageState const& state) { return state.identity.local_player(); });
}

std::optional<std::uint64_t> IdentityRead::login_character_key() const
{
    return m_core.read([](StorageState const& state) { return state.identity.login_character_key; });
}

std::optional<std::string> IdentityRead::local_name() const
{
    return m_core.read([](StorageState const& state) { return state.identity.local_name; });
}

bool IdentityRead::local_bound_by_inference() const
{
    return m_core.read([](StorageState const& state) { return state.identity.bound_by_inference; });
}

bool IdentityRead::local_bound_by_self_record() const
{
    // Both flags are needed, because a binding marked as coming from loot must not count as a self
    // record even when bound_by_record is set.
    return m_core.read([](StorageState const& state) { return state.identity.bound_by_record && !state.identity.bound_from_loot; });
}

bool IdentityRead::local_binding_allows(std::int64_t entity, bool force) const
{
    if (force)
        return true;
    return m_core.read([&](StorageState const& state) {
        IdentityState const& identity = state.identity;
        // If a self record bound entity 77, asking for 77 is allowed and 78 is refused unless
        // forced. Without such a binding every entity passes. An unset local_entity equals no id.
        return !(identity.bound_by_record && !identity.bound_from_loot) || identity.local_entity == entity;
    });
}

bool IdentityRead::local_name_dropped() const
{
    return m_core.read([](StorageState const& state) { return state.identity.local_name_dropped; });
}

bool IdentityWrite::bind_from_own_stats(EntityId entity)
{
    // The combat:: prefix picks the free function; without it the name would find this member. The
    // same holds for the other forwarding calls that share a member's name.
    return m_core.write([&](StorageState& state) { return combat::bind_from_own_stats(state, entity); });
}

bool IdentityWrite::bind_from_login(EntityId entity)
{
    return m_core.write([&](StorageState& state) { return combat::bind_from_login(state, entity); });
}

void IdentityWrite::bind_from_party_scope(EntityId entity)
{
    m_core.write([&](StorageState& state) { combat::bind_from_party_scope(state, entity); });
}

bool IdentityWrite::identify_from_loot(EntityId source, std::int32_t looter, std::string_view name)
{
    // An unusable name ends the call before the write lock, so neither the looter nor the source
    // is recorded from it.
    if (!is_storable_name(name))
        return false;
    std::string const text(name);
    return m_core.write([&](StorageState& state) { return combat::identify_from_loot(state, source, looter, text); });
}

bool IdentityWrite::apply_self_record(EntityId entity, std::optional<std::string> name)
{
    // A missing name is accepted and passed on as none, but a name with broken UTF-8 rejects the
    // whole record, including its entity.
    if (name && !is_valid_utf8(*name))
        return false;
    std::int64_t const now = event_time_ms();
    return m_core.write([&](StorageState& state) { return combat::apply_self_record(state, entity, name, now); });
}

void IdentityWrite::update_self_record(std::string_view name, std::uint8_t class_index, bool level_valid, std::int32_t level)
{
    std::string const text(name);
    m_core.write([&](StorageState& state) { combat::update_self_record(state.identity, text, class_index, level_valid, level); });
}

void IdentityWrite::set_gear_score_record(std::string_view name, std::int32_t value)
{
    // Name and value are replaced together, so a score never stays paired with the name from an
    // earlier record.
    m_core.write([&](StorageState& state) { state.identity.gear_score_record = GearScoreRecord { std::string(name), value }; });
}

void IdentityWrite::set_combat_power_record(std::string_view name, std::int64_t value)
{
    // The value is stored unchecked. local_combat_power later uses it only if the name matches the
    // local one after trimming and the value is above 0.
    m_core.write([&](StorageState& state) { state.identity.combat_power_record = CombatPowerRecord { std::string(name), value }; });
}

void IdentityWrite::set_gear_score(std::int32_t value)
{
    m_core.write([&](StorageState& state) { combat::set_gear_score(state.identity, value); });
}

void IdentityWrite::set_combat_power(std::int64_t power, std::int64_t at)
{
    m_core.write([&](StorageState& state) { combat::set_combat_power(state, power, at); });
}

void IdentityWrite::bind_local_entity(std::optional<std::int64_t> entity)
{
    m_core.write([&](StorageState& state) {
        IdentityState& identity = state.identity;
        // The optionals are compared whole, so setting or clearing the entity counts as a change
        // too, while binding the same entity again keeps both flags. The test must come before the
        // assignment, which would make the two sides equal.
        if (identity.local_entity != entity) {
            identity.bound_by_inference = false;
            identity.bound_by_stats_or_login = false;
        }
        // The id is stored without a range check: local_entity returns it in full, while
        // local_player gives none for a negative id or one above 2^31 - 1.
        identity.local_entity = entity;
    });
}

void IdentityWrite::set_local_name(std::optional<std::string> name)
{
    // Unlike the manual setter, this leaves local_name_dropped as it was.
    m_core.write([&](StorageState& state) { state.identity.local_name = std::move(name); });
}

void IdentityWrite::set_local_name_manual(std::string name)
{
    m_core.write([&](StorageState& state) {
        // The flag and the name change in one write, so no reader sees the user's new name still
        // marked as dropped.
        state.identity.local_name_dropped = false;
        state.identity.local_name = std::move(name);
    });
}

void IdentityWrite::set_login_character_key(std::uint64_t key)
{
    m_core.write([&](StorageState& state) { state.identity.login_character_key = key; });
}

}

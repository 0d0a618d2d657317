#pragma once

#include "combat/entity_id.h"
#include "combat/store/identity/identity_read.h"

#include <string_view>

namespace ky::combat {

// Binding the local player: from the game's records (capture dispatcher's
// thread; see local_binding.h) and by the user (the page commands, any thread).
class IdentityWrite : public IdentityRead {
public:
    explicit IdentityWrite(StoreCore& core)
        : IdentityRead(core)
        , m_core(core)
    {
    }

    bool bind_from_own_stats(EntityId entity);
    bool bind_from_login(EntityId entity);
    void bind_from_party_scope(EntityId entity);
    bool identify_from_loot(EntityId source, std::int32_t looter, std::string_view name);
    bool apply_self_record(EntityId entity, std::optional<std::string> name);
    // The self record's own values and the messages that carry them later.
    void update_self_record(std::string_view name, std::uint8_t class_index, bool level_valid, std::int32_t level);
    void set_gear_score_record(std::string_view name, std::int32_t value);
    void set_combat_power_record(std::string_view name, std::int64_t value);
    void set_gear_score(std::int32_t value);
    // The combat power the game reported at `at` (the packet's time): held for
    // the self record when it came right after the login or an Abyss Points report.
    void set_combat_power(std::int64_t power, std::int64_t at);

    // Makes the entity the local one (none clears it); a change of entity also
    // clears the game's binding.
    void bind_local_entity(std::optional<std::int64_t> entity);
    void set_local_name(std::optional<std::string> name);
    void set_local_name_manual(std::string name);
    // The character key of the last login record.
    void set_login_character_key(std::uint64_t key);

private:
    StoreCore& m_core;
};

}

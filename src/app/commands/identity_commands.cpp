#include "app/commands/identity_commands.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/names/names_write.h"
#include "combat/store/training/training_write.h"

#include "app/combat_reset.h"
#include "app/commands/arguments.h"
#include "app/commands/fight_record_argument.h"
#include "app/commands/state_member.h"
#include "base/text.h"
#include "combat/views/dps_calculator.h"
#include "logging/log.h"
#include "json/json.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace ky::app::commands {

namespace {

using combat::DataStorage;
using combat::EntityId;

// Entity ids are 32-bit; a larger id from a page names no entity and is never
// cut down to one.
constexpr std::int64_t MAX_ENTITY_ID = std::numeric_limits<EntityId>::max();

// The trimmed name; text that is not UTF-8 is first made so.
std::string trimmed(std::string const& name)
{
    if (is_valid_utf8(name))
        return std::string(trim_whitespace(name));
    std::string valid = to_valid_utf8(name);
    return std::string(trim_whitespace(valid));
}

// Gives the entity the name as the local player's, ahead of the game's names.
void bind_local_player(DataStorage& store, EntityId entity, std::string const& name) { store.names().name_entity_by_hand(entity, name); }

// The previous nickname as the log line shows it: None, or Some("name").
std::string previous_nickname(std::optional<std::string> const& nickname)
{
    if (!nickname)
        return "None";
    return fmt::format("Some({:?})", *nickname);
}

Result<nlohmann::json> set_character_name_body(Call& call)
{
    auto state = KY_TRY(app_state(call));
    auto name = KY_TRY(argument<std::string>(call, "name"));
    bool manual = KY_TRY(optional_argument<bool>(call, "manual")).value_or(false);
    DataStorage& store = *KY_TRY(state_member(call.name, state->storage.get(), "combat store"));

    // The game rebound the local player since: a page's echo of the old name
    // must not bring it back.
    if (!manual && store.identity().local_name_dropped())
        return nlohmann::json();
    std::string name_trimmed = trimmed(name);
    if (manual)
        store.identity().set_local_name_manual(std::move(name));
    else
        store.identity().set_local_name(std::move(name));
    if (name_trimmed.empty())
        return nlohmann::json();
    if (!manual && store.identity().local_bound_by_inference())
        return nlohmann::json();
    auto local = store.identity().local_entity();
    if (local && *local >= 0 && *local <= MAX_ENTITY_ID)
        bind_local_player(store, static_cast<EntityId>(*local), name_trimmed);
    return nlohmann::json();
}

Result<nlohmann::json> bind_local_actor_id_body(Call& call)
{
    auto state = KY_TRY(app_state(call));
    auto actor_id = KY_TRY(argument<std::int64_t>(call, "actorId"));
    // Read for its type only: the outcome is the same either way.
    (void)KY_TRY(optional_argument<bool>(call, "manual"));
    DataStorage& store = *KY_TRY(state_member(call.name, state->storage.get(), "combat store"));

    if (actor_id > MAX_ENTITY_ID)
        return nlohmann::json();
    if (actor_id <= 0) {
        KY_INFO("bind_local_actor_id: cleared");
        store.identity().bind_local_entity(std::nullopt);
        return nlohmann::json();
    }
    if (store.identity().local_entity() != actor_id) {
        KY_INFO("bind_local_actor_id: {}", actor_id);
        store.identity().bind_local_entity(actor_id);
    }
    if (store.identity().local_bound_by_inference())
        return nlohmann::json();
    auto entity = static_cast<EntityId>(actor_id);
    auto local_name = store.identity().local_name();
    if (!local_name)
        return nlohmann::json();
    std::string name = trimmed(*local_name);
    if (!name.empty() && store.names().nickname_of(entity) != name)
        bind_local_player(store, entity, name);
    return nlohmann::json();
}

Result<nlohmann::json> bind_local_nickname_body(Call& call)
{
    auto state = KY_TRY(app_state(call));
    auto actor_id = KY_TRY(argument<std::int64_t>(call, "actorId"));
    auto nickname = KY_TRY(argument<std::string>(call, "nickname"));
    DataStorage& store = *KY_TRY(state_member(call.name, state->storage.get(), "combat store"));

    // Ids from 90,000,000 up are the meter's rows for party members without an
    // entity; ids below 1 name no entity.
    if (actor_id < 1 || actor_id >= combat::DpsCalculator::PARTY_ROW_BASE)
        return nlohmann::json();
    auto entity = static_cast<EntityId>(actor_id);
    auto current = store.names().nickname_of(entity);
    bool is_local = store.identity().local_entity() == actor_id;
    if (is_local && current == nickname)
        return nlohmann::json();
    if (is_local && store.identity().local_bound_by_inference())
        return nlohmann::json();
    KY_INFO("bind_local_nickname: {} -> '{}' (was {})", actor_id, nickname, previous_nickname(current));
    store.identity().bind_local_entity(actor_id);
    bind_local_player(store, entity, nickname);
    return nlohmann::json();
}

Result<nlohmann::json> reset_combat_body(Call& call)
{
    auto state = KY_TRY(app_state(call));
    KY_TRY_VOID(reset_combat_data(call.app, *state, call.name));
    return nlohmann::json();
}

}

void set_target_mode(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto mode = KY_TRY(argument<std::string>(call, "mode"));
        std::lock_guard lock(state->calculator_mutex);
        auto* calculator = KY_TRY(state_member(call.name, state->calculator.get(), "calculator"));
        calculator->set_target_mode(mode);
        // The store keeps the training attempt only in the training mode.
        if (state->storage)
            state->storage->training().set_train_mode(calculator->target_mode() == combat::TargetMode::TrainTargets);
        return nlohmann::json();
    }());
}

void set_character_name(Call& call) { answer(call, set_character_name_body(call)); }

void bind_local_actor_id(Call& call) { answer(call, bind_local_actor_id_body(call)); }

void bind_local_nickname(Call& call) { answer(call, bind_local_nickname_body(call)); }

void reset_combat(Call& call) { answer(call, reset_combat_body(call)); }

void export_fight_json(Call& call)
{
    auto state = app_state(call);
    if (!state)
        return answer(call, state.error());
    auto record = fight_record_argument(call);
    if (!record)
        return answer(call, record.error());
    // The record's own writer cannot fail, so "Serialization error: {}" never arises here.
    std::string text;
    text.reserve(128);
    json::write_text(text, *record);
    answer(call, Result<nlohmann::json>(nlohmann::json(std::move(text))));
}

}

#pragma once

#include "combat/store/identity/identity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ky::combat {

struct StorageState;

// The local character's own values: class and level from the self record, gear
// score and combat power from the self record and from their own messages, and
// the identity assembled from them. The changes run under DataStorage's write
// lock, local_identity_of under its read lock.

// Class 255 keeps the stored class only for the same name; an invalid level
// keeps the stored level only for the same name.
void update_self_record(IdentityState& identity, std::string const& name, std::uint8_t class_index, bool level_valid, std::int32_t level);

// A gear score message: kept under the local name; nothing without one.
void set_gear_score(IdentityState& identity, std::int32_t value);

// A combat power message. Shortly after an Abyss Points report (500 ms) or the
// start of a login (3 s) the power is held for the self record that follows;
// otherwise it is kept under the local name (nothing without one).
void set_combat_power(StorageState& state, std::int64_t power, std::int64_t now);

// The local identity with `server` looked up beforehand (own_server_with_fallback).
LocalIdentity local_identity_of(StorageState const& state, std::uint16_t server, std::int64_t now);

}

#pragma once

#include "combat/store/core/store_records.h"

#include <span>

#include <nlohmann/json.hpp>

namespace ky::damage_numbers {

// The "damage-hits" payload: one object per hit, oldest first, with the keys
// at, skill, damage, hits, crit, back, front, perfect, double, dot, target,
// heal, incoming and item, in that order, as every writer of hit records keeps
// it. Pure; any thread.
nlohmann::ordered_json hits_payload(std::span<combat::DamageHit const> hits);

}

#pragma once

#include "combat/store/events/loot_logs.h"
#include "json/codec.h"

// The plugins' JSON form of a loot-roll step: "at" (when the store recorded
// it), "type", then the type's fields in this order. Written only.
//   open: "rollId", "itemId", "count", "endsAt"
//   mine: "rollId", "roll"
//   roll: "itemId", "player", "roll"
//   won and pass: "rollId", "itemId", "player"
// "player" is {"serverId", "name"}.
namespace ky::json {

template<>
struct Codec<combat::LootRollEvent> {
    static void write(Writer& writer, combat::LootRollEvent const& event);
};

}

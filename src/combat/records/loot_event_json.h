#pragma once

#include "combat/store/events/loot_logs.h"
#include "json/codec.h"

// The plugins' JSON form of a loot-log entry: "kind", "at", the kind's member,
// then the place of the moment as "atPlace" {"map", "dungeon", "content",
// "contentState"}. Written only; the meter never reads these back.
//   items:  "items": [{"item", "total", "change", "gained" (null when none)}]
//   drops:  "drops": [{"source", "mob" (null when none), "item", "count", "owner"}]
//   gather: "gather": {"type" ("refused", "started", "done") and that type's fields}
//   cards:  "cards": [{"bonus": [[item, count]], "items": [[item, count]], "tokens"}]
//   kill:   "entity" and "mob" as signed 32-bit numbers, "byYou", "byParty"
namespace ky::json {

template<>
struct Codec<combat::LootEvent> {
    static void write(Writer& writer, combat::LootEvent const& event);
};

}

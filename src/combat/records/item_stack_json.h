#pragma once

#include "combat/store/progress/progress.h"
#include "json/codec.h"

// The plugins' JSON form of one of the local character's item stacks:
// {"item", "count", "place", "expires"} in this order; the place is "server"
// for the server storage (2), "warehouse" for the warehouse (15) and "bag" for
// any other place; "expires" is the expiry time in Unix ms, or null when the
// stack does not expire. Written only; the meter never reads these back.
namespace ky::json {

template<>
struct Codec<combat::ItemStack> {
    static void write(Writer& writer, combat::ItemStack const& stack);
};

}

#pragma once

#include "combat/store/events/supply_board.h"
#include "json/codec.h"

// The plugins' JSON form of a supply board: "tab", "start", "end" (Unix ms) and
// "requests" (the request values in order). The board id stays inside the
// meter. Written only; the meter never reads these back.
namespace ky::json {

template<>
struct Codec<combat::SupplyBoard> {
    static void write(Writer& writer, combat::SupplyBoard const& board);
};

}

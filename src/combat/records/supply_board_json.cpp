/*
 * Writes a board as one compact JSON object, with keys and punctuation as raw text, so commas and
 * brackets must balance here.
 */
#include "combat/records/supply_board_json.h"

namespace ky::json {

void Codec<combat::SupplyBoard>::write(Writer& writer, combat::SupplyBoard const& board)
{
    writer.raw("{\"tab\":");
    writer.unsigned_integer(board.tab);
    writer.raw(",\"start\":");
    writer.integer(board.start);
    writer.raw(",\"end\":");
    writer.integer(board.end);
    writer.raw(",\"requests\":[");
    for (std::size_t i = 0; i < board.requests.size(); ++i) {
        // Requests 5 and 7 give [5,7]; none give [].
        if (i > 0)
            writer.raw(',');
        writer.unsigned_integer(board.requests[i]);
    }
    writer.raw("]}");
}

}

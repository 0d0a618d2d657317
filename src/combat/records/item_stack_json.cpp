/*
 * Writes one item stack as a JSON object with four keys in a fixed order, turning the numeric
 * place into a word.
 */
#include "combat/records/item_stack_json.h"

#include <string_view>

namespace ky::json {

namespace {

std::string_view place_name(std::uint8_t place)
{
    switch (place) {
    case 2:
        return "server";
    case 15:
        return "warehouse";
    default:
        return "bag";
    }
}

}

void Codec<combat::ItemStack>::write(Writer& writer, combat::ItemStack const& stack)
{
    writer.raw("{\"item\":");
    writer.unsigned_integer(stack.item);
    writer.raw(",\"count\":");
    writer.unsigned_integer(stack.count);
    writer.raw(",\"place\":");
    writer.string(place_name(stack.place));
    writer.raw(",\"expires\":");
    // Tests whether an expiry is present, not its value, so a stored 0 is written as 0 and not as
    // null.
    if (stack.expires)
        writer.unsigned_integer(*stack.expires);
    else
        writer.null();
    writer.raw('}');
}

}

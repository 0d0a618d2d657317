#include "combat/store/names.h"

#include "base/text.h"
#include "combat/store/storage_state.h"

#include <cstdint>

namespace ky::combat {

namespace {

bool is_cjk(std::uint32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x1100 && c <= 0x11FF);
}

}

bool contains_cjk(std::string_view text)
{
    // Bytes that do not decode are stepped over one at a time.
    for (std::size_t i = 0; i < text.size();) {
        auto const character = decode_utf8_at(text, i);
        if (!character) {
            ++i;
            continue;
        }
        if (is_cjk(character->code))
            return true;
        i += character->length;
    }
    return false;
}

void set_nickname(StorageState& state, EntityId entity, std::string name)
{
    // TODO: the full nickname rules (trimming, CJK preference, forced names).
    state.entities.nicknames.try_emplace(entity, std::move(name));
    state.identity.names_generation += 1;
}

void infer_roster_names(StorageState&)
{
    // TODO: name the one unnamed party member of each class from the roster.
}

}

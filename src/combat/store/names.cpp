#include "combat/store/names.h"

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
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2
            : (lead >> 4) == 0xE                                  ? 3
            : (lead >> 3) == 0x1E                                 ? 4
                                                                  : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;
            continue;
        }
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            ++i;
            continue;
        }
        if (is_cjk(code))
            return true;
        i += length;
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

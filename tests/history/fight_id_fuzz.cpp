#include "history/fight_id.h"

#include "base/text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever the bytes, an accepted id is a plain name inside its folder: short,
// well-formed, with no separator, no control byte and no way up.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view id(reinterpret_cast<char const*>(data), size);
    if (!ky::history::fight_history::is_valid_fight_id(id))
        return 0;
    bool plain = !id.empty() && id.size() <= ky::history::fight_history::MAX_FIGHT_ID_BYTES && ky::is_valid_utf8(id) && id != "." && id.find("..") == std::string_view::npos
        && id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos && id.back() != ' ' && id.back() != '.';
    for (unsigned char byte : id) {
        if (byte < 0x20 || byte == 0x7F)
            plain = false;
    }
    if (!plain)
        std::abort();
    return 0;
}

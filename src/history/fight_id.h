#pragma once

#include <cstddef>
#include <string_view>

// The one check of a name that the program turns into a file name inside one of
// its folders: a saved fight's id and an icon cache key. It keeps a name from
// leaving the folder, from naming a device on file systems that reserve device
// names, and from carrying bytes that make a file name unsafe to show or handle.
namespace ky::history::fight_history {

// The longest id accepted, in bytes of UTF-8.
inline constexpr std::size_t MAX_FIGHT_ID_BYTES = 200;

// True when `id` is a usable file name: well-formed UTF-8 of 1 to 200 bytes;
// no "/", ":", "\" and no control character (U+0000 to U+001F, U+007F to
// U+009F); no ".." anywhere; not ending in a space or a dot; and a stem (the part
// before the first dot) that, ASCII letters compared without case, is none of
// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9. An empty stem passes.
// Pure; any thread.
bool is_valid_fight_id(std::string_view id);

}

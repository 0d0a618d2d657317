#pragma once

#include <string>
#include <string_view>

namespace ky::json {

// Compact JSON text laid out for people: one member or item a line, indented
// by two spaces a level, ": " after each key, an empty object or array kept as
// {} or []; no final line break. Strings are copied unchanged. Text that is not
// compact JSON gives some rearrangement of it, never a read out of bounds.
// Pure; any thread.
std::string indented_text(std::string_view compact);

}

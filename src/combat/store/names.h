#pragma once

#include <string_view>

namespace ky::combat {

// True when the UTF-8 text holds a CJK letter: U+4E00-U+9FFF, U+AC00-U+D7AF,
// U+3400-U+4DBF, U+20000-U+2A6DF or U+1100-U+11FF. Bytes that do not form
// UTF-8 count as no letter.
bool contains_cjk(std::string_view text);

}

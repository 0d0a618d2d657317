#pragma once

#include <string_view>

namespace ky::i18n {

// Whether a character is a letter or a number of any script, by its Unicode
// general category (L* or N*). The one character class of every name rule:
// player names, cleaned names and the legion text of profiles. Any thread.
bool is_letter_or_number(char32_t code);

// Whether a character is a letter of any script (general category L*): the
// same class as above without the numbers, for the rules that want a letter
// among them. Any thread.
bool is_letter(char32_t code);

// Whether valid UTF-8 `text` is not empty and holds only letters and numbers;
// false for malformed UTF-8.
bool only_letters_and_numbers(std::string_view text);

// True when the UTF-8 text holds a CJK letter: U+4E00-U+9FFF, U+AC00-U+D7AF,
// U+3400-U+4DBF, U+20000-U+2A6DF or U+1100-U+11FF. Bytes that do not form
// UTF-8 count as no letter. Any thread.
bool contains_cjk(std::string_view text);

}

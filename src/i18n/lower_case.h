#pragma once

#include <string>
#include <string_view>

namespace ky::i18n {

// Full Unicode lower-casing of UTF-8 text (one character may become several).
// Malformed UTF-8 is first made well-formed. Any thread.
std::string lower_case(std::string_view text);

}

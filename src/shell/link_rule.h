#pragma once

#include <string_view>

namespace ky::shell {

// Whether the link opener may hand this address to the desktop: http and https
// with a host that holds no "@", mailto, and tel: followed by "+" and digits.
// Everything else (file:, javascript:, our own schemes, …) is refused.
bool link_allowed(std::string_view url);

}

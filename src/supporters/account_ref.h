#pragma once

// The pseudonymous reference of a character that shared fights carry instead
// of its name: the same name on the same server always gives the same
// reference, across runs and builds. It sits this low so that the fight views,
// which snapshot boss fights, can compute it beside the names they hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ky::share {

// 32 lower-case hex digits (the first 16 bytes of a SHA-256 over the reference
// tag, the trimmed name lower-cased, "|" and the server id in decimal); none
// for server 0, a name that trims to nothing or is all digits 0-9, a name
// holding "*" or starting with "#" or "$" (placeholders, not characters).
// Pure; any thread.
std::optional<std::string> account_ref(std::string_view name, std::uint16_t server_id);

}

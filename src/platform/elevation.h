#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ky::elevation {

// "Elevated" means here: the process may capture packets, being root or holding
// CAP_NET_RAW in its effective set. Any thread.
bool is_elevated();

// The same question about another process; nothing when its status cannot be read.
std::optional<bool> process_elevated(std::uint32_t pid);

// The answer for the text of /proc/<pid>/status: effective user 0, or the
// CAP_NET_RAW bit in CapEff. Nothing when neither line can be read.
std::optional<bool> elevated_from_status(std::string_view status);

}

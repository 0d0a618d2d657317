#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace ky::abnormal_stacks {

// Abnormal (buff or debuff) id → the most stacks it can hold.
using StackLimits = std::map<std::uint32_t, std::uint32_t>;

// Fills `table` from the `abnormals` object of abnormals.json: every member whose key is
// an unsigned 32-bit decimal number and whose entry holds a `stacks` integer in
// 0..4,294,967,295. Other members are skipped. Any thread.
void read_stacks(StackLimits& table, const nlohmann::json& abnormals);

// The stack limits of an abnormals.json text; empty when the text is not JSON or has no
// `abnormals` object. Any thread.
StackLimits load_table(std::string_view text);

}

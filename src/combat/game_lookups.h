#pragma once

#include <cstdint>

namespace ky::combat {

// What the combat side asks of the game tables. Kept behind this one header so
// the store and the decoders do not depend on how the tables are loaded.

// The class index (Job order) that a skill code belongs to, or 255. Any thread.
std::uint8_t job_of_skill_code(std::uint32_t skill_code);

// Skill names as the hit decoder needs them. Implementations are read-only
// after construction and safe to call from any thread.
class SkillCodes {
public:
    virtual ~SkillCodes() = default;
    // The code the meter books a skill under (variants that share their base
    // skill's name fold into the base).
    virtual std::uint32_t canonical_code(std::uint32_t skill_code) const = 0;
    // True when the code has a localised name of its own.
    virtual bool has_name(std::uint32_t skill_code) const = 0;
};

}

#pragma once

#include "base/result.h"

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace ky::i18n {

// Skill code → name in the user's language. Any thread: every call takes the table's
// own lock for its whole run (reads shared, loads exclusive), so a reload is seen
// whole or not at all.
class SkillNames {
public:
    // Replaces the whole table with the names of a skills file text (a JSON object of
    // decimal code → name). A text that does not parse leaves the table as it was and
    // gives the error; members whose key is not a signed 32-bit decimal number are skipped.
    Result<void> load(std::string_view text);

    // The code's name, or the empty text.
    std::string get(std::int32_t code) const;

    // Like get; a code of 3,000,000..3,099,999 without a name of its own falls back to
    // the name of code × 10 + 1.
    std::string name_of(std::int32_t code) const;

    // The code under which a skill is counted: a variant code named like its base
    // (code rounded down to a multiple of 10,000), or without a name of its own, is
    // counted as the base. Codes 30,000,000..30,999,999 are never folded.
    std::int32_t canonical_code(std::int32_t code) const;

    std::size_t size() const;

private:
    const std::string* find(std::int32_t code) const;

    mutable std::shared_mutex m_mutex; // guards m_names
    std::map<std::int32_t, std::string> m_names; // guarded by m_mutex
};

}

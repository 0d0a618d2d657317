#pragma once

#include "data_files/job.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ky::combat {

// Which class an actor played, judged from the skills it used: every skill
// entry whose code belongs to a class weighs its damage (never below 0) plus
// one for that class, so a skill that only missed still counts. The heaviest
// class wins; of equal weights the lower class code (11 gladiator … 19
// fighter). Pure; any thread.
class ClassVote {
public:
    void add(std::uint32_t skill_code, std::int32_t damage);
    // None when no entry's code belonged to a class.
    std::optional<data_files::Job> winner() const;

private:
    std::array<std::uint64_t, data_files::ALL_JOBS.size()> m_weights {}; // by class index; 0 = no vote
};

}

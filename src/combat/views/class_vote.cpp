/*
 * Turns skill codes and their damage into one class: add() piles weight into a slot per class, and
 * winner() only reads the slots, so more votes may follow.
 */
#include "combat/views/class_vote.h"

#include <algorithm>
#include <limits>

namespace ky::combat {

void ClassVote::add(std::uint32_t skill_code, std::int32_t damage)
{
    std::optional<data_files::Job> job = data_files::job_of_skill_code(skill_code);
    if (!job)
        return;
    std::uint64_t& weight = m_weights[data_files::job_index(*job)];
    // Damage of 0 or -5 weighs 1 and 99 weighs 100; clamping before the cast keeps a negative from
    // becoming a huge weight.
    std::uint64_t const amount = static_cast<std::uint64_t>(std::max(damage, 0)) + 1;
    // Saturates: a weight that reached the top stays there.
    constexpr std::uint64_t TOP = std::numeric_limits<std::uint64_t>::max();
    // Tested by subtraction, as the sum itself could wrap.
    weight = weight > TOP - amount ? TOP : weight + amount;
}

std::optional<data_files::Job> ClassVote::winner() const
{
    std::optional<data_files::Job> best;
    for (data_files::Job job : data_files::ALL_JOBS) {
        std::uint64_t weight = m_weights[data_files::job_index(job)];
        if (weight == 0)
            continue;
        if (!best) {
            best = job;
            continue;
        }
        std::uint64_t held = m_weights[data_files::job_index(*best)];
        if (weight > held || (weight == held && data_files::job_class_code(job) < data_files::job_class_code(*best)))
            best = job;
    }
    return best;
}

}

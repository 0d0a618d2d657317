/*
 * Maps player classes to and from their index, names and skill codes. One constant table holds a
 * row per class: the getters index it by the class, and the text lookups scan one column of it,
 * picked by a member pointer. Skill codes bypass the table and are split into digits and matched
 * by range. No state is kept, and a failed lookup gives nullopt.
 */
#include "data_files/job.h"

namespace ky::data_files {

namespace {

struct JobRow {
    std::string_view key;
    std::string_view display_name;
    std::string_view korean_name;
    std::uint8_t class_code;
};

// Indexed by the class index.
constexpr std::array<JobRow, 9> JOB_ROWS { {
    { "gladiator", "Gladiator", "검성", 11 },
    { "templar", "Templar", "수호성", 12 },
    { "ranger", "Ranger", "궁성", 14 },
    { "assassin", "Assassin", "살성", 13 },
    { "sorcerer", "Sorcerer", "마도성", 15 },
    { "cleric", "Cleric", "치유성", 17 },
    { "elementalist", "Elementalist", "정령성", 16 },
    { "chanter", "Chanter", "호법성", 18 },
    { "fighter", "Fighter", "권성", 19 },
} };

// The index isn't checked, so a Job cast from an untested number would read past the table;
// job_from_index is the way in for stored numbers.
const JobRow& row_of(Job job) { return JOB_ROWS[job_index(job)]; }

template<typename Field>
std::optional<Job> find_job(std::string_view text, Field field)
{
    for (Job job : ALL_JOBS) {
        if (row_of(job).*field == text)
            return job;
    }
    return std::nullopt;
}

// Elementalist skill groups (third and fourth digits of a 16xxxxxx code) from 14 to 80.
bool is_elementalist_group(std::uint32_t group)
{
    if (group == 14 || group == 15 || group == 17 || group == 19 || group == 80)
        return true;
    return (group >= 21 && group <= 26) || (group >= 30 && group <= 32) || (group >= 34 && group <= 37) || (group >= 70 && group <= 76);
}

}

std::optional<Job> job_from_index(std::uint32_t index)
{
    if (index >= ALL_JOBS.size())
        return std::nullopt;
    return ALL_JOBS[index];
}

std::string_view job_key(Job job) { return row_of(job).key; }

std::optional<std::string_view> job_key_of_index(std::uint32_t index)
{
    if (auto const job = job_from_index(index))
        return job_key(*job);
    return std::nullopt;
}
std::string_view job_display_name(Job job) { return row_of(job).display_name; }
std::string_view job_korean_name(Job job) { return row_of(job).korean_name; }
std::uint8_t job_class_code(Job job) { return row_of(job).class_code; }

std::optional<Job> job_from_key(std::string_view key) { return find_job(key, &JobRow::key); }
std::optional<Job> job_from_display_name(std::string_view name) { return find_job(name, &JobRow::display_name); }
std::optional<Job> job_from_korean_name(std::string_view name) { return find_job(name, &JobRow::korean_name); }

std::optional<Job> job_of_skill_code(std::uint32_t code)
{
    // Two ranges of elementalist spirit skills sit outside the eight-digit codes.
    if ((code >= 100'510 && code <= 103'500) || (code >= 109'300 && code <= 109'362))
        return Job::Elementalist;
    if (code < 10'000'000 || code > 19'999'999)
        return std::nullopt;

    // For 16140000 the group is 1614 % 100 = 14 and the class code is 16.
    std::uint32_t group = (code / 10'000) % 100;
    std::uint32_t class_code = code / 1'000'000;
    // Group 0 has an owner only from 16001100 to 16001399: 16001200 gives 160012 % 100 = 12, which
    // is in range.
    if (group == 0) {
        std::uint32_t hundreds = (code / 100) % 100;
        if (class_code == 16 && hundreds >= 11 && hundreds <= 13)
            return Job::Elementalist;
        return std::nullopt;
    }

    // The class code minus 11 is not the class index: 13 is the Assassin, whose index is 3, and 14
    // the Ranger, whose index is 2.
    switch (class_code) {
    case 11:
        return Job::Gladiator;
    case 12:
        return Job::Templar;
    case 13:
        return Job::Assassin;
    case 14:
        return Job::Ranger;
    case 15:
        return Job::Sorcerer;
    case 17:
        return Job::Cleric;
    case 18:
        return Job::Chanter;
    case 19:
        return Job::Fighter;
    case 16:
        // Group 0 has already returned, so the first test takes 1 to 8; 16090000 has group 9 and
        // gets no class.
        if (group <= 8 || is_elementalist_group(group))
            return Job::Elementalist;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}

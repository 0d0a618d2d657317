#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ky::data_files {

// The nine player classes. The order is the class index used wherever a class is
// stored as a number; it is not the order of the class codes.
enum class Job : std::uint8_t {
    Gladiator,
    Templar,
    Ranger,
    Assassin,
    Sorcerer,
    Cleric,
    Elementalist,
    Chanter,
    Fighter,
};

inline constexpr std::array<Job, 9> ALL_JOBS {
    Job::Gladiator,
    Job::Templar,
    Job::Ranger,
    Job::Assassin,
    Job::Sorcerer,
    Job::Cleric,
    Job::Elementalist,
    Job::Chanter,
    Job::Fighter,
};

// The class index stored for a player whose class is not known.
inline constexpr std::uint8_t NO_JOB_INDEX = 255;

constexpr std::uint8_t job_index(Job job) { return static_cast<std::uint8_t>(job); }

// The index of the class, or NO_JOB_INDEX for none.
constexpr std::uint8_t job_index(std::optional<Job> job) { return job ? job_index(*job) : NO_JOB_INDEX; }

// The class of an index 0..8; none for any other number.
std::optional<Job> job_from_index(std::uint32_t index);

// The key written into JSON: "gladiator" … "fighter".
std::string_view job_key(Job job);

// The key of the class a stored index names; none for an index that names no
// class (NO_JOB_INDEX among them). Any thread.
std::optional<std::string_view> job_key_of_index(std::uint32_t index);

// The name character sheets store: "Gladiator" … "Fighter".
std::string_view job_display_name(Job job);

// The game's own (Korean) class name, UTF-8.
std::string_view job_korean_name(Job job);

// The two leading digits of the class's eight-digit skill codes (11 … 19).
std::uint8_t job_class_code(Job job);

// Exact, case-sensitive matches; any other text gives none. Any thread.
std::optional<Job> job_from_key(std::string_view key);
std::optional<Job> job_from_display_name(std::string_view name);
std::optional<Job> job_from_korean_name(std::string_view name);

// The class that owns a skill code, or none when the code belongs to no class. Any thread.
std::optional<Job> job_of_skill_code(std::uint32_t code);

// The same as a class index, NO_JOB_INDEX (255) for none: the form stores keep.
inline std::uint8_t job_index_of_skill_code(std::uint32_t code) { return job_index(job_of_skill_code(code)); }

}

/*
 * Answers questions about captured records by formatting a fresh snapshot of them on each call, so
 * two calls may differ while other threads log.
 */
#include "support/log_recorder.h"

#include <algorithm>
#include <fmt/format.h>

namespace ky::test {

bool LogRecorder::contains(std::string const& line) const { return count(line) > 0; }

std::size_t LogRecorder::count(std::string const& line) const
{
    // Kept in a variable because begin and end must come from the same vector, and lines() returns
    // a new one each time.
    auto all_lines = lines();
    return static_cast<std::size_t>(std::count(all_lines.begin(), all_lines.end(), line));
}

// The prefix "net" also matches the target "network"; "net: " does not.
std::size_t LogRecorder::count_prefix(std::string const& prefix) const
{
    auto all_lines = lines();
    return static_cast<std::size_t>(std::count_if(all_lines.begin(), all_lines.end(), [&](std::string const& line) { return line.starts_with(prefix); }));
}

std::vector<std::string> LogRecorder::lines() const
{
    std::vector<std::string> result;
    for (auto const& record : m_capture.records())
        result.push_back(fmt::format("{}: {}", record.target, record.message));
    return result;
}

std::string LogRecorder::all() const
{
    std::string text;
    for (auto const& line : lines())
        text += line + "\n";
    return text;
}

}

#include "support/log_recorder.h"

#include <fmt/format.h>

namespace ky::test {

LogRecorder::LogRecorder()
    : m_sink([this](logger::Level, std::string_view target, std::string_view message) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(fmt::format("{}: {}", target, message));
    })
{
}

bool LogRecorder::contains(std::string const& line) const { return count(line) > 0; }

std::size_t LogRecorder::count(std::string const& line) const
{
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (auto const& kept : m_lines)
        n += kept == line;
    return n;
}

std::size_t LogRecorder::count_prefix(std::string const& prefix) const
{
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (auto const& kept : m_lines)
        n += kept.starts_with(prefix);
    return n;
}

std::vector<std::string> LogRecorder::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string LogRecorder::all() const
{
    std::string text;
    for (auto const& line : lines())
        text += line + "\n";
    return text;
}

}

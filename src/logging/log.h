#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace ky::logging {

enum class Level : std::uint8_t {
    Trace,
    Debug,
    Info,
    Warn,
    Error,
};

// "TRACE", "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view level_name(Level level);

// True when some output would take a record of this level and target; lets the
// macros skip formatting. Any thread.
bool enabled(Level level, std::string_view target);

// Hands one record to every output. Any thread; never blocks on the debug log.
void log(Level level, std::string_view target, std::string_view message);

// The file name of a source path without folder and extension: the module's short
// name, used as the target of records logged from that file.
consteval std::string_view module_name(std::string_view path)
{
    auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    auto dot = path.find('.');
    if (dot != std::string_view::npos)
        path = path.substr(0, dot);
    return path;
}

}

// Logs with an explicit target (such as "windows").
#define KY_LOG_TO(level, target, ...)                                          \
    do {                                                                       \
        if (::ky::logging::enabled((level), (target)))                         \
            ::ky::logging::log((level), (target), ::fmt::format(__VA_ARGS__)); \
    } while (0)

// Logs with the calling source file's module name as the target.
#define KY_LOG(level, ...) KY_LOG_TO(level, ::ky::logging::module_name(__FILE__), __VA_ARGS__)

#define KY_TRACE(...) KY_LOG(::ky::logging::Level::Trace, __VA_ARGS__)
#define KY_DEBUG(...) KY_LOG(::ky::logging::Level::Debug, __VA_ARGS__)
#define KY_INFO(...) KY_LOG(::ky::logging::Level::Info, __VA_ARGS__)
#define KY_WARN(...) KY_LOG(::ky::logging::Level::Warn, __VA_ARGS__)
#define KY_ERROR(...) KY_LOG(::ky::logging::Level::Error, __VA_ARGS__)

#pragma once

#include "logging/log_targets.h"

#include <cstdint>
#include <fmt/format.h>
#include <string>
#include <string_view>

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

// The target of records logged from a source file: the module named for it in
// LOG_TARGETS (log_targets.h), else the file's stem. A file that starts to log
// needs a row there.
consteval std::string_view module_name(std::string_view path) { return target_of_source(path); }

}

// Logs with an explicit target (such as "windows").
#define KY_LOG_TO(level, target, ...)                                          \
    do {                                                                       \
        if (::ky::logging::enabled((level), (target)))                         \
            ::ky::logging::log((level), (target), ::fmt::format(__VA_ARGS__)); \
    } while (0)

// Logs with the calling source file's module name (see module_name) as the target.
#define KY_LOG(level, ...) KY_LOG_TO(level, ::ky::logging::module_name(__FILE__), __VA_ARGS__)

#define KY_TRACE(...) KY_LOG(::ky::logging::Level::Trace, __VA_ARGS__)
#define KY_DEBUG(...) KY_LOG(::ky::logging::Level::Debug, __VA_ARGS__)
#define KY_INFO(...) KY_LOG(::ky::logging::Level::Info, __VA_ARGS__)
#define KY_WARN(...) KY_LOG(::ky::logging::Level::Warn, __VA_ARGS__)
#define KY_ERROR(...) KY_LOG(::ky::logging::Level::Error, __VA_ARGS__)

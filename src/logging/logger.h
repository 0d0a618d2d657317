#pragma once

#include "base/result.h"
#include "logging/log.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace ky::logging {

// The environment variable that holds the console filter ("info" when unset or invalid).
inline constexpr char const FILTER_ENVIRONMENT_VARIABLE[] = "KYRDANE_LOG";

// A debug.log larger than this is renamed to debug.old.log.
inline constexpr std::uint64_t ROTATE_AFTER_BYTES = 0x4FFFFF;

// Installs the console output and the debug-log output. Must be the first step
// of the program and runs once; a second call stops the program.
void init();

// Switches debug.log in `app_data_folder` on or off. When the file cannot be
// opened the switch still reads on (switching off and on retries), a WARN is
// logged and the error is returned. Any thread.
Result<void> set_debug_logging(bool on, std::filesystem::path const& app_data_folder);
bool debug_logging_enabled();

// An open debug log: the file, its path and the bytes it holds.
struct LogFile {
    platform::UniqueFd fd;
    std::filesystem::path path;
    std::uint64_t bytes_written { 0 };
};

// Opens `path` for appending after renaming an oversized one to debug.old.log.
Result<LogFile> open_debug_log(std::filesystem::path const& path);

// The debug-log output: writes one record as a line when debug logging is on and
// no other thread is writing (a contended line is dropped, never waited for).
void write_line(Level level, std::string_view target, std::string_view message);

// A further output that receives every record for as long as the object lives
// (used to show or check log records elsewhere). The callback runs on the logging
// thread and must not block.
class ScopedSink {
public:
    using Callback = std::function<void(Level, std::string_view target, std::string_view message)>;
    explicit ScopedSink(Callback callback);
    ~ScopedSink();
    ScopedSink(ScopedSink const&) = delete;
    ScopedSink& operator=(ScopedSink const&) = delete;

private:
    std::uint64_t m_id;
};

}

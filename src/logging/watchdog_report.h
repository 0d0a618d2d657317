#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The stall watchdog's report file: dated lines appended to
// kyrdane-watchdog.log, and the reports of the previous run shown once.
// Every file error is ignored: the watchdog must never disturb the program.
// The watchdog thread only (tests call them directly).
namespace ky::logging {

inline constexpr char const WATCHDOG_REPORT_FILE[] = "kyrdane-watchdog.log";
inline constexpr char const WATCHDOG_OLD_REPORT_FILE[] = "kyrdane-watchdog.old.log";
// A report file past this size is started afresh; at most this much of an old one is read.
inline constexpr std::uint64_t WATCHDOG_REPORT_LIMIT = 0x80000;

// "%Y-%m-%d %H:%M:%S.mmm" of a Unix millisecond time in the local time zone.
std::string format_report_time(std::uint64_t unix_ms);

// Appends one "{time} {line}\n" per line, all with the time of `unix_ms`, and
// logs each line as WARN "Watchdog: {}". A link or a folder at the path is
// never written through.
void write_report(std::filesystem::path const& path, std::vector<std::string> const& lines, std::uint64_t unix_ms);

// While debug logging is on, logs the reports the file holds and renames it to
// kyrdane-watchdog.old.log; while it is off the file is left to accumulate.
void show_previous_reports(std::filesystem::path const& path);

}

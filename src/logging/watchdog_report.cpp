#include "logging/watchdog_report.h"

#include "base/text.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "logging/write_all.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ky::logging {

namespace {

// Opens a regular file only: O_NOFOLLOW refuses a link, the check after
// refuses a folder, and O_NONBLOCK keeps a FIFO from hanging the open.
platform::UniqueFd open_regular(std::filesystem::path const& path, int flags)
{
    platform::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd)
        return {};
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return fd;
}

}

std::string format_report_time(std::uint64_t unix_ms)
{
    auto const seconds = static_cast<std::time_t>(unix_ms / 1000);
    tm local {};
    localtime_r(&seconds, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, unix_ms % 1000);
}

void write_report(std::filesystem::path const& path, std::vector<std::string> const& lines, std::uint64_t unix_ms)
{
    std::string const time = format_report_time(unix_ms);
    std::string text;
    for (auto const& line : lines)
        text += fmt::format("{} {}\n", time, line);

    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > WATCHDOG_REPORT_LIMIT)
        (void)::unlink(path.c_str()); // a file that stays only grows past the limit
    if (auto fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT))
        (void)write_all(fd.get(), text); // a report that cannot be written is dropped

    for (auto const& line : lines)
        KY_WARN("Watchdog: {}", line);
}

void show_previous_reports(std::filesystem::path const& path)
{
    auto fd = open_regular(path, O_RDONLY);
    if (!fd)
        return;
    std::string bytes(WATCHDOG_REPORT_LIMIT, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    std::string const text(trim_whitespace(to_valid_utf8(bytes)));
    if (text.empty() || !debug_logging_enabled())
        return;
    KY_WARN("Watchdog: reports from before this start ({}):\n{}", path.string(), text);
    auto const old_path = path.parent_path() / WATCHDOG_OLD_REPORT_FILE;
    // A rename that fails leaves the reports to be shown again at the next start.
    (void)::rename(path.c_str(), old_path.c_str());
}

}

/*
 * Writes captured packets as text lines to time-stamped files and keeps the number of such files
 * bounded. set_enabled() prunes the folder and opens a file, write() formats a line and appends
 * it, and once enough bytes are in the file it calls roll_over(), which prunes and creates again.
 * The open file, its folder and its byte count are shared under m_mutex, while the on/off switch
 * is an atomic read first without the lock. The free functions at the end pass their calls to the
 * one static PacketLog.
 */
#include "logging/packet_log.h"

#include "base/clock.h"
#include "base/hex.h"
#include "base/text.h"
#include "logging/log.h"
#include "logging/log_format.h"
#include "logging/watchdog_stamps.h"
#include "logging/write_all.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ky::logging {

namespace {

// Bounds the search for a free name, so that a folder full of files from one second cannot keep it
// going.
constexpr int MAX_NAME_COUNTER = 99;

// Uses lstat so that a dangling symbolic link counts as taken; create_packet_file opens with
// O_NOFOLLOW and would fail on such a name. A failing lstat for whatever reason reads as free.
bool exists_without_following(std::filesystem::path const& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// "packets_{stamp}.txt", else the first free "packets_{stamp}_{n}.txt"; the
// last counter's name is taken again when every name is used.
std::filesystem::path free_packet_file_name(std::filesystem::path const& folder, std::string const& stamp)
{
    auto path = folder / fmt::format("packets_{}.txt", stamp);
    for (int counter = 1; counter <= MAX_NAME_COUNTER && exists_without_following(path); ++counter)
        path = folder / fmt::format("packets_{}_{}.txt", stamp, counter);
    return path;
}

// Drops the milliseconds, so two files started within one second get the same stamp and need the
// counter. In a UTC zone 1700000000999 becomes 1700000000 seconds and gives "20231114_221320".
std::string file_name_stamp(std::uint64_t unix_ms)
{
    time_t seconds = static_cast<time_t>(unix_ms / 1000);
    tm local {};
    localtime_r(&seconds, &local);
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
        local.tm_min, local.tm_sec);
}

// A candidate for removal. When lstat fails, the time and size stay zero, which sorts the file
// among the oldest.
struct OldFile {
    std::filesystem::path path;
    timespec modified {};
    std::uint64_t size { 0 };
};

// The RFC 3339 text of one whole second, split where the milliseconds go.
struct SecondText {
    // No stamp divided by 1000 can reach this value, so the first line on each thread fills the
    // cache.
    std::uint64_t unix_second { UINT64_MAX };
    // The zone the text was made in, as the last tzset() left it.
    long zone_west_s { 0 };
    int daylight { 0 };
    std::string date_time; // "yyyy-mm-ddThh:mm:ss"
    std::string offset; // "+hh:mm"
};
// Length of "+hh:mm". format_packet_line cuts this many characters off the end, so the text has to
// end in a numeric offset of this form.
constexpr std::size_t OFFSET_LENGTH = 6;

// Decides what pruning may delete. The prefix and suffix also cover names with a counter, and
// other files in the same folder, such as debug.log, do not match.
bool is_packet_file_name(std::string const& name)
{
    return is_valid_utf8(name) && name.starts_with("packets_") && name.ends_with(".txt");
}

}

Result<PacketFile> create_packet_file(std::filesystem::path const& folder)
{
    // Read once, so that the file name and the header tell the same instant.
    auto const now = ky::unix_time_ms();
    auto path = free_packet_file_name(folder, file_name_stamp(now));
    // O_TRUNC empties the file when the last counter's name is taken again, so old packets do not
    // remain behind the new header.
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return Error::from_errno(errno, fmt::format("Could not create {}", path.string()));
    // A reused name keeps the mode it had; the packets are nobody else's to read.
    if (::fchmod(fd.get(), 0600) != 0)
        return Error::from_errno(errno, fmt::format("Could not restrict {}", path.string()));
    auto const header = fmt::format("# Packet capture started at {}\n# Format: TIMESTAMP|STREAMKEY|HEX_DATA\n\n", format_rfc3339_local(now));
    if (!write_all(fd.get(), header))
        return Error::from_errno(errno, fmt::format("Could not write {}", path.string()));
    return PacketFile { std::move(fd), std::move(path) };
}

void remove_old_packet_files(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    std::vector<OldFile> files;
    for (auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error)
            return;
        auto const& path = entries->path();
        if (!is_packet_file_name(path.filename().string()))
            continue;
        OldFile file { path };
        struct stat status { };
        if (::lstat(path.c_str(), &status) == 0) {
            file.modified = status.st_mtim;
            file.size = static_cast<std::uint64_t>(status.st_size);
        }
        files.push_back(std::move(file));
    }
    // Callers prune before they create, so the new file comes on top of the number kept: four old
    // files and the current one.
    if (files.size() <= PACKET_LOGS_KEPT)
        return;
    // Oldest first by modification time; a name written later in the same instant
    // is taken as the newer one.
    std::sort(files.begin(), files.end(), [](OldFile const& a, OldFile const& b) {
        return std::tie(a.modified.tv_sec, a.modified.tv_nsec, a.path) < std::tie(b.modified.tv_sec, b.modified.tv_nsec, b.path);
    });
    // Cuts the newest files off the end of the list, and what remains is deleted. With six files
    // found and four kept, the two oldest stay in the list.
    files.resize(files.size() - PACKET_LOGS_KEPT);
    for (auto const& file : files) {
        if (::unlink(file.path.c_str()) == 0)
            KY_INFO("Removed old packet capture {} ({} bytes)", file.path.string(), file.size);
        else
            KY_WARN("Could not remove {}: {}", file.path.string(), std::strerror(errno));
    }
}

std::string format_packet_line(std::int64_t time_ms, std::string_view key, std::span<const std::uint8_t> payload)
{
    // The lower bound is included and the upper one is not. The test also keeps out negative
    // times, which makes the cast to unsigned below lossless.
    bool const plausible = time_ms >= PACKET_TIME_LOWEST_MS && time_ms < PACKET_TIME_HIGHEST_MS;
    auto const stamp = plausible ? static_cast<std::uint64_t>(time_ms) : ky::unix_time_ms();
    // Packets come many to a second: the local time of the second is worked out
    // once. The zone is part of the key, so a changed TZ is seen at once.
    thread_local SecondText second;
    auto const whole_second = stamp / 1000;
    if (second.unix_second != whole_second || second.zone_west_s != ::timezone || second.daylight != ::daylight) {
        // Formatted from the full second, so no milliseconds stand between the time and the
        // offset. The offset is copied before resize() cuts it from the text.
        auto text = format_rfc3339_local(whole_second * 1000);
        second.unix_second = whole_second;
        second.zone_west_s = ::timezone;
        second.daylight = ::daylight;
        second.offset = text.substr(text.size() - OFFSET_LENGTH);
        text.resize(text.size() - OFFSET_LENGTH);
        second.date_time = std::move(text);
    }
    auto const milliseconds = static_cast<unsigned>(stamp % 1000);
    std::string line;
    // Four characters for the point and three digits, and three for the two bars and the line end.
    line.reserve(second.date_time.size() + 4 + OFFSET_LENGTH + key.size() + payload.size() * 2 + 3);
    line += second.date_time;
    // A full second gets no fraction at all. Otherwise three digits are written with leading
    // zeros: 42 gives 0, 4 and 2, so ".042".
    if (milliseconds != 0) {
        line += '.';
        line += static_cast<char>('0' + milliseconds / 100);
        line += static_cast<char>('0' + milliseconds / 10 % 10);
        line += static_cast<char>('0' + milliseconds % 10);
    }
    line += second.offset;
    line += '|';
    line += key;
    line += '|';
    line += hex_upper(payload);
    line += '\n';
    return line;
}

PacketLog& PacketLog::the()
{
    static PacketLog log;
    return log;
}

Result<void> PacketLog::set_enabled(bool on, std::filesystem::path const& folder)
{
    // The exchange lets one caller act on each change. The switch is on before the file exists,
    // and write() meanwhile finds no file and drops its packets.
    bool const was_on = m_enabled.exchange(on);
    if (on && !was_on) {
        remove_old_packet_files(folder);
        auto created = create_packet_file(folder);
        if (!created) {
            KY_WARN("Raw packet logging could not start: {}", created.error().message());
            return created.error();
        }
        // Copied because the file is moved into the member below, and the message is logged after
        // the lock is released.
        auto const path = created->path;
        {
            std::lock_guard lock(m_mutex);
            m_file = std::move(*created);
            // Remembered for roll_over(), which has no folder argument.
            m_folder = folder;
            // The header is not counted; only packet lines move the file towards its roll-over
            // size.
            m_bytes_written = 0;
        }
        KY_INFO("Raw packet logging started: {}", path.string());
    } else if (!on && was_on) {
        std::optional<std::filesystem::path> closed;
        {
            std::lock_guard lock(m_mutex);
            // There may be no file here, if creating it failed when logging was switched on; then
            // no stop message is logged.
            if (m_file)
                closed = m_file->path;
            m_file.reset();
        }
        if (closed)
            KY_INFO("Raw packet logging stopped: {}", closed->string());
    }
    return {};
}

void PacketLog::write(std::int64_t time_ms, std::string_view key, std::span<const std::uint8_t> payload)
{
    if (!m_enabled.load(std::memory_order_relaxed))
        return;
    auto const line = format_packet_line(time_ms, key, payload);
    std::lock_guard lock(m_mutex);
    // The switch was read without the lock, so another thread may have closed the file since then.
    if (!m_file)
        return;
    auto& bracket = WatchdogStamps::the().packet_log_write;
    bracket.open();
    // A line that cannot be written is lost and not counted; capture goes on.
    if (write_all(m_file->fd.get(), line))
        m_bytes_written += line.size();
    bracket.close();
    // Checked after the line is written, so a line is not split between files and a file may pass
    // the size by its last line. At the default of 33554432 bytes, a count of 33554400 plus a line
    // of 100 rolls over.
    if (m_bytes_written >= m_roll_over_bytes)
        roll_over();
}

// Runs with m_mutex already held by write(). Nothing called from here may take that mutex again,
// which rules out current_path() and write().
void PacketLog::roll_over()
{
    remove_old_packet_files(m_folder);
    auto created = create_packet_file(m_folder);
    if (!created) {
        KY_WARN("Could not roll over packet capture; stopping capture");
        // Switching off as well lets a later set_enabled(true) count as a change and start a new
        // file.
        m_enabled.store(false);
        m_file.reset();
        return;
    }
    // Taken out before the next line overwrites the old file's entry. Until then the old file is
    // still open and its name taken, so a roll-over within the same second gets a counter.
    auto old_path = std::move(m_file->path);
    m_file = std::move(*created);
    m_bytes_written = 0;
    KY_INFO("Packet capture rolled over: {} -> {}", old_path.string(), m_file->path.string());
}

// Returns a copy, since a roll-over may replace the file as soon as the lock is released.
std::optional<std::filesystem::path> PacketLog::current_path() const
{
    std::lock_guard lock(m_mutex);
    if (!m_file)
        return std::nullopt;
    return m_file->path;
}

Result<void> set_packet_logging(bool on, std::filesystem::path const& app_data_folder)
{
    return PacketLog::the().set_enabled(on, app_data_folder);
}

void write_packet(std::int64_t time_ms, std::string_view key, std::span<const std::uint8_t> payload)
{
    PacketLog::the().write(time_ms, key, payload);
}

}

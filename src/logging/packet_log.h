#pragma once

#include "base/result.h"
#include "platform/unique_fd.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The raw packet log: every game packet the capture accepts, one text line each,
// in packets_<local time>.txt files of the application-data folder. The files are
// read back later to rebuild a fight's evidence, so the line format is a stored
// format:
//
//   # Packet capture started at <RFC 3339 local time>
//   # Format: TIMESTAMP|STREAMKEY|HEX_DATA
//   <empty line>
//   <RFC 3339 local time>|<stream key>|<payload as upper-case hex>
namespace ky::logging {

// A file rolls over once this many bytes of packet lines are in it.
inline constexpr std::uint64_t PACKET_LOG_ROLL_OVER_BYTES = 0x2000000;
// Older packet logs kept beside the current one.
inline constexpr std::size_t PACKET_LOGS_KEPT = 4;
// Capture times outside [lowest, highest) are not believed; the event clock stands in.
inline constexpr std::int64_t PACKET_TIME_LOWEST_MS = 1'000'000'000'000;
inline constexpr std::int64_t PACKET_TIME_HIGHEST_MS = 2'000'000'000'000;

// A packet log that has just been created, its header written.
struct PacketFile {
    platform::UniqueFd fd;
    std::filesystem::path path;
};

// Creates a packet log in `folder` (mode 0600) named for the local time now
// ("packets_%Y%m%d_%H%M%S.txt", or with "_1" .. "_99" when taken; "_99" is
// reused when all are) and writes its header with the same instant. The error
// names the file when it cannot be created or the header not written.
Result<PacketFile> create_packet_file(std::filesystem::path const& folder);

// Deletes all but the PACKET_LOGS_KEPT newest packet logs of `folder`, oldest
// (by modification time) first, logging each removal or failure. A folder that
// cannot be listed is left alone.
void remove_old_packet_files(std::filesystem::path const& folder);

// One packet line: the capture time (the event clock's when the capture time is
// implausible), the stream key and the payload in hex, with its line end.
std::string format_packet_line(std::int64_t time_ms, std::string_view key, std::span<const std::uint8_t> payload);

// One raw packet log: the switch, the current file and its roll-over. The
// program has one (the()); tests make their own.
//
// Any thread. m_mutex guards the file; writers wait for it, so no line is lost
// to a busy lock. The switch is read without the lock.
class PacketLog {
public:
    explicit PacketLog(std::uint64_t roll_over_bytes = PACKET_LOG_ROLL_OVER_BYTES)
        : m_roll_over_bytes(roll_over_bytes)
    {
    }

    static PacketLog& the();

    // On (when off): prunes `folder`, then starts a new file there. When the file
    // cannot be created the switch still reads on (off and on again retries), a
    // WARN is logged and the error is returned. Off (when on): closes the file and
    // keeps it. Switching to the state it is in does nothing.
    Result<void> set_enabled(bool on, std::filesystem::path const& folder);
    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }

    // Appends one packet line when logging is on and a file is open, and rolls the
    // file over once it holds the roll-over size. A line that cannot be written is lost.
    void write(std::int64_t time_ms, std::string_view key, std::span<const std::uint8_t> payload);

    // The file being written, if any.
    std::optional<std::filesystem::path> current_path() const;

private:
    void roll_over();

    std::uint64_t const m_roll_over_bytes;
    std::atomic<bool> m_enabled { false };

    // Guards the members below.
    mutable std::mutex m_mutex;
    std::optional<PacketFile> m_file; // guarded by m_mutex
    std::filesystem::path m_folder; // guarded by m_mutex
    std::uint64_t m_bytes_written { 0 }; // guarded by m_mutex
};

// The program's packet log, switched by `dpsMeter.saveRawPackets`.
Result<void> set_packet_logging(bool on, std::filesystem::path const& app_data_folder);
// Hands one packet to the program's packet log; one atomic read while it is off.
void write_packet(std::int64_t time_ms, std::string_view key, std::span<const std::uint8_t> payload);

}

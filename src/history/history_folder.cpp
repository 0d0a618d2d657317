/*
 * Lists a folder's JSON files with their sizes and times, and loads one fight file in two stages:
 * bytes to checked UTF-8 text, then text to a record. The listing passes over what it cannot
 * examine, while loading stops at the first failure and returns an error that names the stage.
 */
#include "history/history_folder.h"

#include "base/text.h"
#include "platform/unique_fd.h"
#include "json/json.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ky::history::fight_history {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The file clock may count from another epoch than Unix time, so the value goes through sys_time.
// Nanoseconds are kept, so writes within one second can still differ.
std::filesystem::file_time_type file_time_of(struct timespec const& time)
{
    using namespace std::chrono;
    auto since_epoch = seconds(time.tv_sec) + nanoseconds(time.tv_nsec);
    return file_clock::from_sys(sys_time<nanoseconds>(duration_cast<nanoseconds>(since_epoch)));
}

std::int64_t unix_ms_of(struct timespec const& time)
{
    // Times before 1970 become 0. Otherwise 12 s and 345,678,901 ns give 12,345 ms, the rest being
    // cut off.
    if (time.tv_sec < 0)
        return 0;
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

Error read_error(int code)
{
    return Error::from_errno(code, "Read error");
}

}

bool has_json_extension(std::string_view name)
{
    auto dot = name.rfind('.');
    // A dot at the start is the hidden-file mark, not an extension.
    if (dot == std::string_view::npos || dot == 0)
        return false;
    // Only the part after the last dot counts, and case matters: "a.json" passes, "a.json.tmp" and
    // "a.JSON" do not.
    return name.substr(dot + 1) == "json";
}

std::vector<FolderEntry> json_entries(std::filesystem::path const& folder)
{
    std::vector<FolderEntry> entries;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return entries;
    // This descriptor belongs to the open directory stream and is closed with it, so it needs no
    // close of its own.
    int const folder_fd = ::dirfd(dir.get());
    // Size and time come from one status call per entry; reading a directory on
    // Linux gives neither.
    for (;;) {
        errno = 0;
        dirent const* item = ::readdir(dir.get());
        if (item == nullptr)
            break;
        std::string_view name(item->d_name);
        if (!has_json_extension(name))
            continue;
        struct stat status { };
        // With flags 0 a symbolic link is followed, so size and time are its target's. A dangling
        // link, or a file deleted since readdir named it, is skipped.
        if (::fstatat(folder_fd, item->d_name, &status, 0) != 0)
            continue;
        entries.push_back({ std::string(name), static_cast<std::uint64_t>(status.st_size), file_time_of(status.st_mtim), unix_ms_of(status.st_mtim) });
    }
    return entries;
}

Result<std::string> read_fight_text(std::filesystem::path const& file)
{
    // O_NONBLOCK keeps the opening of a pipe from waiting for a writer.
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return read_error(errno);
    struct stat status { };
    // Asking the open descriptor, not the path, means the checks apply to the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0)
        return read_error(errno);
    if (S_ISDIR(status.st_mode))
        return read_error(EISDIR);
    if (!S_ISREG(status.st_mode))
        return Error("Read error: not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > MAX_FIGHT_FILE_BYTES)
        return Error(fmt::format("Read error: larger than {} bytes", MAX_FIGHT_FILE_BYTES));
    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    std::array<char, 64 * 1024> buffer {};
    for (;;) {
        ssize_t const count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return read_error(errno);
        }
        // A file that grows while it is read is held to the same limit.
        if (text.size() + static_cast<std::size_t>(count) > MAX_FIGHT_FILE_BYTES)
            return Error(fmt::format("Read error: larger than {} bytes", MAX_FIGHT_FILE_BYTES));
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // Checked on the whole text, since a character may be split between two reads.
    if (!is_valid_utf8(text))
        return Error("Read error: stream did not contain valid UTF-8");
    return text;
}

Result<combat::FightRecord> parse_fight_text(std::string_view text)
{
    auto record = json::read_text<combat::FightRecord>(text);
    if (!record)
        return Error("Parse error: " + record.error().message());
    return std::move(*record);
}

Result<combat::FightRecord> read_fight_file(std::filesystem::path const& file)
{
    auto text = KY_TRY(read_fight_text(file));
    return parse_fight_text(text);
}

}

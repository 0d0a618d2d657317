#include "atomic_file/atomic_file.h"

#include "platform/unique_fd.h"

#include "logging/log.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ky::atomic_file {

namespace {

std::atomic<std::uint64_t> g_counter { 0 };

constexpr std::array RENAME_RETRY_DELAYS_MS { 20, 40, 80, 160, 200 };

// What is carried over from the file being replaced.
struct KeptRights {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

// Nothing when the target does not exist yet (the new file gets the default mode).
Result<std::optional<KeptRights>> capture_rights(int folder, std::string const& name)
{
    struct stat status { };
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::optional<KeptRights>();
        return Error::from_errno(errno);
    }
    // Replacing a link would silently cut it, and a folder cannot be replaced by a file.
    if (!S_ISREG(status.st_mode))
        return Error("target is not a regular file", EINVAL);
    // A file without any write permission bit is meant to stay as it is, whoever we run as.
    if ((status.st_mode & 0222) == 0)
        return Error("target is read-only", EACCES);
    return std::optional<KeptRights>(KeptRights { status.st_mode & 07777, status.st_uid, status.st_gid });
}

Result<void> write_all_bytes(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Error::from_errno(errno);
        if (written == 0)
            return Error("the write accepted no bytes", EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

void apply_rights(int fd, std::filesystem::path const& temporary, KeptRights const& rights)
{
    // A refusal leaves the new file with the default rights; the write goes on.
    if (::fchmod(fd, rights.mode) != 0)
        KY_WARN("Could not apply the permissions of {}; it keeps the default ones: {}", temporary.string(), Error::from_errno(errno).message());
    struct stat status { };
    if (::fstat(fd, &status) == 0 && (status.st_uid != rights.owner || status.st_gid != rights.group)) {
        if (::fchown(fd, rights.owner, rights.group) != 0)
            KY_DEBUG("Could not keep the owner of {}: {}", temporary.string(), Error::from_errno(errno).message());
    }
}

Result<void> sync_folder(int folder)
{
    // The folder may be held as an O_PATH descriptor, which cannot be flushed.
    platform::UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return Error::from_errno(errno);
    int result = ::fsync(fd.get());
    int error = errno;
    fd.reset();
    if (result != 0 && error != EINVAL)
        return Error::from_errno(error);
    return {};
}

// Every step is taken relative to `folder`; `shown` names the folder in log lines.
Result<void> replace_in(int folder, std::filesystem::path const& shown, std::string const& name, std::span<const std::uint8_t> bytes)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return Error("no file name", EINVAL);
    auto rights = KY_TRY(capture_rights(folder, name));

    std::string temporary;
    platform::UniqueFd file;
    for (;;) {
        temporary = temporary_name(name, static_cast<long>(::getpid()), g_counter.fetch_add(1));
        file.reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, rights ? 0600 : 0666));
        if (file)
            break;
        // A name left behind by an earlier crash is skipped, never reused.
        if (errno != EEXIST)
            return Error::from_errno(errno);
    }

    auto discard = [&](Error error) -> Result<void> {
        file.reset();
        (void)::unlinkat(folder, temporary.c_str(), 0); // Best effort: the error below is what matters.
        return error;
    };

    if (auto written = write_all_bytes(file.get(), bytes); !written)
        return discard(written.error());
    if (rights)
        apply_rights(file.get(), shown / temporary, *rights);
    if (::fsync(file.get()) != 0)
        return discard(Error::from_errno(errno));
    // The close is checked here: a file system may report a failed write only now.
    if (::close(file.release()) != 0)
        return discard(Error::from_errno(errno));

    int rename_error = 0;
    for (std::size_t attempt = 0;; ++attempt) {
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0) {
            rename_error = 0;
            break;
        }
        rename_error = errno;
        if (!is_transient_rename_error(rename_error) || attempt >= RENAME_RETRY_DELAYS_MS.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(RENAME_RETRY_DELAYS_MS[attempt]));
    }
    if (rename_error != 0)
        return discard(Error::from_errno(rename_error));

    // The new content is in place; a folder that cannot be flushed only weakens
    // what survives a power cut, so it is reported and the write counts.
    if (auto synced = sync_folder(folder); !synced)
        KY_WARN("Could not flush the folder of {}: {}", (shown / name).string(), synced.error().message());
    return {};
}

Result<void> replace(std::filesystem::path const& target, std::span<const std::uint8_t> bytes)
{
    auto name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return Error("no file name", EINVAL);
    auto folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    platform::UniqueFd held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!held)
        return Error::from_errno(errno);
    return replace_in(held.get(), folder, name, bytes);
}

}

std::string temporary_name(std::string_view target_name, long process_id, std::uint64_t counter)
{
    return fmt::format("{}.{}.{}.tmp", target_name, process_id, counter);
}

bool is_transient_rename_error(int error_code)
{
    return error_code == EINTR || error_code == EAGAIN || error_code == EBUSY || error_code == ETXTBSY;
}

Result<void> write_atomic(std::filesystem::path const& target, std::span<const std::uint8_t> bytes)
{
    auto result = replace(target, bytes);
    if (!result)
        KY_WARN("Could not atomically write {}: {}", target.string(), result.error().message());
    return result;
}

Result<void> write_atomic(std::filesystem::path const& target, std::string_view text)
{
    return write_atomic(target, std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size()));
}

Result<void> write_atomic_at(int folder, std::filesystem::path const& shown, std::string_view name, std::string_view text)
{
    auto result = replace_in(folder, shown, std::string(name), std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size()));
    if (!result)
        KY_WARN("Could not atomically write {}: {}", (shown / name).string(), result.error().message());
    return result;
}

Result<void> write_atomic_quiet(std::filesystem::path const& target, std::string_view text)
{
    return replace(target, std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size()));
}

}

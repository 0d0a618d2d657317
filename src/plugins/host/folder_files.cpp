#include "plugins/host/folder_files.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ky::plugins {

namespace {

// glibc has no wrapper for openat2; the kernel has had it since 5.6.
int open_resolved_beneath(int folder, std::string const& relative, int flags)
{
    open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EAGAIN means a rename or mount raced the walk; a few more tries settle
    // an honest race, and a folder renamed on purpose without end fails.
    long fd = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    return static_cast<int>(fd);
}

Error open_error(int code)
{
    // The kernel answers EXDEV for a path that would leave the folder.
    if (code == EXDEV)
        return Error("the path leads outside the plugin folder", code);
    return Error::from_errno(code);
}

}

Result<FolderFiles> FolderFiles::open(std::filesystem::path const& folder)
{
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno);
    return FolderFiles(platform::UniqueFd(fd));
}

Result<platform::UniqueFd> FolderFiles::open_beneath(std::string_view relative, int flags) const
{
    std::string name(relative);
    // A NUL inside the name would silently cut it short.
    if (name.find('\0') != std::string::npos)
        return Error("the path holds a NUL byte", EINVAL);
    // openat2 refuses O_PATH beside any flag that does not fit it.
    if (!(flags & O_PATH))
        flags |= O_NOCTTY;
    int fd = open_resolved_beneath(m_fd.get(), name, flags | O_CLOEXEC);
    if (fd < 0)
        return open_error(errno);
    return platform::UniqueFd(fd);
}

Result<std::vector<std::uint8_t>> FolderFiles::read(std::string_view relative, std::size_t cap) const
{
    // Non-blocking, so that opening a FIFO returns at once instead of waiting
    // for a writer; the fstat below then refuses it before any read.
    auto file = KY_TRY(open_beneath(relative, O_RDONLY | O_NONBLOCK));
    struct stat facts { };
    if (fstat(file.get(), &facts) != 0)
        return Error::from_errno(errno);
    if (!S_ISREG(facts.st_mode))
        return Error("not a regular file", EINVAL);
    if (facts.st_size < 0 || static_cast<std::uint64_t>(facts.st_size) > cap)
        return Error(fmt::format("larger than {} bytes", cap), EFBIG);

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(facts.st_size));
    std::size_t filled = 0;
    for (;;) {
        // One byte of room past the cap tells a file that grew past it.
        if (filled == bytes.size()) {
            if (bytes.size() > cap)
                return Error(fmt::format("larger than {} bytes", cap), EFBIG);
            bytes.resize(std::min(cap + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_errno(errno);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > cap)
        return Error(fmt::format("larger than {} bytes", cap), EFBIG);
    bytes.resize(filled);
    return bytes;
}

bool FolderFiles::is_regular_file(std::string_view relative) const
{
    auto file = open_beneath(relative, O_PATH);
    if (!file)
        return false;
    struct stat facts { };
    return fstat(file->get(), &facts) == 0 && S_ISREG(facts.st_mode);
}

}

/*
 * Prepares a folder private to the user and writes the tray icon into it. icon_folder picks the
 * path and has make_private_folder create or check it; write_icon then uses the folder it is given
 * without checking it again.
 */
#include "tray/icon_file.h"

#include "atomic_file/atomic_file.h"
#include "platform/folders.h"

#include <cerrno>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ky::tray {

namespace {

Result<void> make_private_folder(std::filesystem::path const& folder)
{
    // Creates only the last part of the path, so a missing parent is an error.
    if (::mkdir(folder.c_str(), 0700) == 0)
        return {};
    if (errno != EEXIST)
        return Error::from_errno(errno, fmt::format("Could not create the folder {}", folder.string()));
    struct stat status { };
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(folder.c_str(), &status) != 0)
        return Error::from_errno(errno, fmt::format("Could not read the folder {}", folder.string()));
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return Error(fmt::format("{} is not a private folder of this user", folder.string()));
    // The mask includes the set-id and sticky bits; 0755 is narrowed, while 0700 needs no call.
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return Error::from_errno(errno, fmt::format("Could not make the folder {} private", folder.string()));
    return {};
}

bool is_folder_path(std::string_view path)
{
    // Unlike the lstat above, stat follows links, so the runtime folder itself may be one.
    struct stat status { };
    return ::stat(std::string(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}

Result<std::filesystem::path> icon_folder(std::optional<std::string_view> runtime_dir, std::filesystem::path const& fallback)
{
    std::filesystem::path folder = fallback;
    if (runtime_dir && runtime_dir->starts_with('/') && is_folder_path(*runtime_dir))
        folder = std::filesystem::path(std::string(*runtime_dir)) / platform::APP_IDENTIFIER;
    KY_TRY_VOID(make_private_folder(folder));
    return folder;
}

Result<std::filesystem::path> write_icon(std::filesystem::path const& folder, std::string_view id, std::span<std::uint8_t const> png)
{
    auto path = folder / fmt::format("{}.png", id);
    std::string_view const bytes(reinterpret_cast<char const*>(png.data()), png.size());
    KY_TRY_VOID(atomic_file::write_atomic_quiet(path, bytes));
    return path;
}

}

/*
 * Works out where the user's data and the program's resources lie, and creates the private data
 * folder. The data paths build on user_data_folder, and their lookups only compute a path, so a
 * returned folder or file need not exist.
 */
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <sys/stat.h>

namespace ky::platform {

std::optional<std::filesystem::path> user_data_folder()
{
    char const* xdg = std::getenv("XDG_DATA_HOME");
    // A relative path is ignored as if unset, since it would depend on the working directory. With
    // HOME=/home/user and no usable XDG_DATA_HOME the result is /home/user/.local/share.
    if (xdg && xdg[0] == '/')
        return std::filesystem::path(xdg);
    char const* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share";
    return std::nullopt;
}

Result<std::filesystem::path> app_data_folder()
{
    auto base = user_data_folder();
    if (!base)
        return Error("Could not find the user's data folder: neither XDG_DATA_HOME nor HOME is set");
    return *base / APP_IDENTIFIER;
}

Result<void> create_app_data_folder(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        return Error(fmt::format("Could not create {}: {}", folder.parent_path().string(), error.message()), error.value());
    // mkdir sets the mode as it creates, so the folder is at no moment open to other users. Only
    // the parents come from create_directories, with default rights.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno != EEXIST)
            return Error::from_errno(errno, fmt::format("Could not create {}", folder.string()));
        struct stat status { };
        // lstat does not follow links, so a symbolic link in the folder's place is refused. An
        // existing folder with mode 0755 is narrowed to 0700.
        if (::lstat(folder.c_str(), &status) != 0)
            return Error::from_errno(errno, fmt::format("Could not read {}", folder.string()));
        if (!S_ISDIR(status.st_mode))
            return Error(fmt::format("Could not create {}: it exists and is not a folder", folder.string()));
        if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
            return Error::from_errno(errno, fmt::format("Could not restrict {}", folder.string()));
    }
    return {};
}

std::optional<std::filesystem::path> older_settings_file()
{
    auto base = user_data_folder();
    if (!base)
        return std::nullopt;
    return *base / "Pelmora" / "settings.properties";
}

std::vector<std::filesystem::path> resource_folders()
{
    std::error_code error;
    auto const executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty())
        return {};
    auto const folder = executable.parent_path();
    // For /opt/x/bin/app these are /opt/x/bin and /opt/x/share/app.
    return { folder, folder.parent_path() / "share" / executable.filename() };
}

}

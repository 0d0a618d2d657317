#include "plugins/host/plugin_storage.h"

#include "atomic_file/atomic_file.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/unique_fd.h"
#include "plugins/host/plugin_path.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ky::plugins {

namespace {

constexpr std::string_view KEY_RULE = "storage keys are letters, digits, '-' and '_'";
constexpr std::string_view DATA_FOLDER = "plugin-data";
constexpr std::string_view NULL_VALUE = "null";

bool is_key_character(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

enum class Create : std::uint8_t {
    No,
    Yes,
};

// The folder `name` beneath `parent`, opened without following a link; made
// (0700) when missing and `create` asks for it. A missing folder fails with
// code ENOENT.
Result<platform::UniqueFd> open_folder(int parent, std::string const& name, Create create)
{
    for (;;) {
        platform::UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder)
            return folder;
        int error = errno;
        // A link fails with ELOOP under O_NOFOLLOW, a file with ENOTDIR.
        if (error == ELOOP || error == ENOTDIR)
            return Error(fmt::format("{} is a link or a file, not a folder", name), error);
        if (error != ENOENT || create == Create::No)
            return Error::from_errno(error, name);
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
            return Error::from_errno(errno, name);
        // Made (or made by a racing write): open it now, once more through the
        // same checks.
        create = Create::No;
    }
}

// The plugin's storage folder: plugin-data, then the plugin id, each beneath
// the one before.
Result<platform::UniqueFd> open_storage_folder(std::filesystem::path const& app_data_dir, std::string_view plugin_id, Create create)
{
    if (!is_plugin_id(plugin_id))
        return Error("no such plugin", EINVAL);
    // The application-data folder is the meter's own; it may be reached
    // through a link the user made.
    platform::UniqueFd root(::open(app_data_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return Error::from_errno(errno, app_data_dir.string());
    auto data = KY_TRY(open_folder(root.get(), std::string(DATA_FOLDER), create));
    return open_folder(data.get(), std::string(plugin_id), create);
}

std::filesystem::path shown_folder(std::filesystem::path const& app_data_dir, std::string_view plugin_id) { return app_data_dir / DATA_FOLDER / std::string(plugin_id); }

struct Listing {
    std::size_t entries { 0 };
    std::uint64_t other_bytes { 0 }; // the regular files other than the key's own
};

// Counts every entry of the folder and adds up the sizes of its regular files
// but `own_name`. An entry gone between the listing and its size is skipped.
Result<Listing> list_folder(int folder, std::string const& own_name)
{
    int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return Error::from_errno(errno);
    std::unique_ptr<DIR, int (*)(DIR*)> listing_handle(::fdopendir(copy), &::closedir);
    if (!listing_handle) {
        int error = errno;
        ::close(copy);
        return Error::from_errno(error);
    }
    Listing listing;
    for (;;) {
        errno = 0;
        dirent const* entry = ::readdir(listing_handle.get());
        if (entry == nullptr) {
            if (errno != 0)
                return Error::from_errno(errno);
            return listing;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat facts { };
        if (::fstatat(::dirfd(listing_handle.get()), entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++listing.entries;
        if (S_ISREG(facts.st_mode) && name != own_name && facts.st_size > 0)
            listing.other_bytes += static_cast<std::uint64_t>(facts.st_size);
    }
}

// The key file's text; code ENOENT when it or its folders do not exist.
Result<std::string> read_value(std::filesystem::path const& app_data_dir, std::string_view plugin_id, std::string const& file_name)
{
    auto folder = KY_TRY(open_storage_folder(app_data_dir, plugin_id, Create::No));
    // Non-blocking, so that a FIFO put in its place is refused at once rather
    // than waited on.
    platform::UniqueFd file(::openat(folder.get(), file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return Error::from_errno(errno, file_name);
    struct stat facts { };
    if (::fstat(file.get(), &facts) != 0)
        return Error::from_errno(errno, file_name);
    if (!S_ISREG(facts.st_mode))
        return Error(fmt::format("{}: not a regular file", file_name), EINVAL);
    // No value written here is larger; a larger file was put there by hand and
    // is not read whole into memory.
    if (facts.st_size < 0 || static_cast<std::uint64_t>(facts.st_size) > STORAGE_VALUE_CAP)
        return Error(fmt::format("{}: larger than {} bytes", file_name, STORAGE_VALUE_CAP), EFBIG);
    std::string text(STORAGE_VALUE_CAP + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Error::from_errno(errno, file_name);
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > STORAGE_VALUE_CAP)
        return Error(fmt::format("{}: larger than {} bytes", file_name, STORAGE_VALUE_CAP), EFBIG);
    text.resize(filled);
    if (!is_valid_utf8(text))
        return Error(fmt::format("{}: not UTF-8 text", file_name), EILSEQ);
    return text;
}

}

Result<std::string> storage_file_name(std::string_view key)
{
    if (key.empty() || key.size() > STORAGE_KEY_LENGTH)
        return Error(std::string(KEY_RULE));
    for (char c : key) {
        if (!is_key_character(c))
            return Error(std::string(KEY_RULE));
    }
    return fmt::format("{}.json", to_ascii_lower(key));
}

std::optional<std::string> storage_get(std::optional<std::filesystem::path> const& app_data_dir, std::string_view plugin_id, std::string_view key)
{
    // A page's bad key is its own mistake, not a fault of the disk: it reads
    // as no value without a log line, so a page cannot fill the log with it.
    auto file_name = storage_file_name(key);
    if (!file_name || !app_data_dir)
        return std::nullopt;
    auto text = read_value(*app_data_dir, plugin_id, *file_name);
    if (!text) {
        if (text.error().code() != ENOENT)
            KY_WARN("Plugins: could not read the storage of {}: {}", plugin_id, text.error().message());
        return std::nullopt;
    }
    return std::move(*text);
}

Result<void> storage_set(std::optional<std::filesystem::path> const& app_data_dir, std::string_view plugin_id, std::string_view key, std::string_view value)
{
    if (value.size() > STORAGE_VALUE_CAP)
        return Error("value larger than 1 MB");
    auto file_name = KY_TRY(storage_file_name(key));
    if (!app_data_dir)
        return Error("no app state");

    if (value == NULL_VALUE) {
        // Deleting never creates the folder; a folder or file that is not
        // there is already deleted.
        auto folder = open_storage_folder(*app_data_dir, plugin_id, Create::No);
        if (!folder)
            return folder.error().code() == ENOENT ? Result<void>() : Result<void>(folder.error());
        if (::unlinkat(folder->get(), file_name.c_str(), 0) != 0 && errno != ENOENT)
            return Error::from_errno(errno, file_name);
        return {};
    }

    auto folder = KY_TRY(open_storage_folder(*app_data_dir, plugin_id, Create::Yes));
    auto listing = KY_TRY(list_folder(folder.get(), file_name));
    struct stat own { };
    bool is_new = ::fstatat(folder.get(), file_name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0;
    if (is_new && listing.entries >= STORAGE_KEY_LIMIT)
        return Error(fmt::format("at most {} storage keys", STORAGE_KEY_LIMIT));
    if (value.size() + listing.other_bytes > STORAGE_TOTAL_CAP)
        return Error(fmt::format("plugin storage full ({} MB at most)", STORAGE_TOTAL_CAP / (1024 * 1024)));
    return atomic_file::write_atomic_at(folder.get(), shown_folder(*app_data_dir, plugin_id), file_name, value);
}

}

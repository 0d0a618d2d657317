/*
 * Handles an update package on disk, from choosing its name to starting the helper that installs
 * it. A download gets a random name in a folder private to the user, in a file that must not exist
 * before. Before installation the package is opened again, hashed and compared with the expected
 * checksum, and only then is the helper started, detached, with the path, the digest and this
 * process's id. Files left over from earlier downloads are swept by name prefix, owner and age.
 * The installer settings are the state shared here, set and fetched under a mutex.
 */
#include "platform/updater.h"

#include "base/hex.h"
#include "base/text.h"
#include "platform/linux/spawn.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <sodium.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ky::updater {

namespace {

constexpr std::array<std::string_view, 5> PACKAGE_KINDS { ".exe", ".msi", ".pkg.tar.zst", ".deb", ".rpm" };

// Checksums may be written in upper or lower case hex, while file_sha256() gives lower case.
bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_ascii_lower(a[i]) != to_ascii_lower(b[i]))
            return false;
    return true;
}

// One folder level: created 0700 when missing; an existing one must be a real
// folder of this user (a link or another user's folder is refused, never followed).
Result<void> private_folder(std::filesystem::path const& folder)
{
    // Creating first and looking afterwards leaves no gap between a check and the mkdir; EEXIST
    // just means that the checks below decide.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::from_errno(errno, fmt::format("Could not create {}", folder.string()));
    struct stat status { };
    // lstat describes a link itself rather than its target, so a link to a folder fails the
    // S_ISDIR test.
    if (::lstat(folder.c_str(), &status) != 0)
        return Error::from_errno(errno, fmt::format("Could not read {}", folder.string()));
    if (!S_ISDIR(status.st_mode))
        return Error(fmt::format("{} is not a folder of the meter's (a link or a file is in the way)", folder.string()));
    if (status.st_uid != ::geteuid())
        return Error(fmt::format("{} belongs to another user", folder.string()));
    // 077 picks the group's and others' bits: 0755 leaves 055 and is narrowed to 0700, while 0700
    // leaves 0 and is not touched.
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return Error::from_errno(errno, fmt::format("Could not restrict {}", folder.string()));
    return {};
}

std::mutex g_installer_mutex;
Installer g_installer;

}

// Returns the whole ending, so "meter.pkg.tar.zst" gives ".pkg.tar.zst". The match is
// case-sensitive, and a name that is nothing but an ending, such as ".deb", is refused.
Result<std::string> package_extension(std::string_view name)
{
    for (auto kind : PACKAGE_KINDS)
        if (name.size() > kind.size() && name.ends_with(kind))
            return std::string(kind);
    return Error("not a package the meter installs");
}

// A relative XDG_CACHE_HOME is passed over in favour of HOME, and a relative HOME counts as
// missing.
std::optional<std::filesystem::path> downloads_folder()
{
    std::filesystem::path base;
    if (char const* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (char const* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::filesystem::path(home) / ".cache";
    else
        return std::nullopt;
    return base / "com.solvey.dpsmeter" / "updates";
}

Result<void> prepare_downloads_folder(std::filesystem::path const& folder)
{
    // The cache folder itself is the user's own business; only ours are made private.
    std::error_code error;
    // Two levels up from `folder` is the cache folder, for example ~/.cache; it is made with its
    // parents if missing, and its mode is left alone if it exists.
    std::filesystem::create_directories(folder.parent_path().parent_path(), error);
    if (error)
        return Error(fmt::format("Could not create {}: {}", folder.parent_path().parent_path().string(), error.message()), error.value());
    // The outer folder goes first: mkdir makes one level only, and the inner folder should not be
    // made below a link.
    KY_TRY_VOID(private_folder(folder.parent_path()));
    return private_folder(folder);
}

// Expects `folder` to be prepared already. Of the package's own name only the ending is kept, so
// no path separators from it reach the disk.
Result<std::filesystem::path> download_path_in(std::filesystem::path const& folder, std::string_view package_name)
{
    auto extension = KY_TRY(package_extension(package_name));
    // Eight random bytes become 16 hex digits. A name that does clash makes create_download_file()
    // fail rather than overwrite.
    std::array<std::uint8_t, 8> random {};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
        return Error::from_errno(errno, "Could not draw a random file name");
    return folder / fmt::format("{}{}{}", DOWNLOAD_PREFIX, hex_lower(random), extension);
}

Result<std::filesystem::path> download_path(std::string_view package_name)
{
    // The name is judged first: an address that is no package creates no folder.
    (void)KY_TRY(package_extension(package_name));
    auto folder = downloads_folder();
    if (!folder)
        return Error("Could not find the user's cache folder: neither XDG_CACHE_HOME nor HOME is set");
    KY_TRY_VOID(prepare_downloads_folder(*folder));
    return download_path_in(*folder, package_name);
}

Result<platform::UniqueFd> create_download_file(std::filesystem::path const& path)
{
    // O_EXCL refuses a name that exists, even as a dangling link. O_RDWR lets the same descriptor
    // be read back after writing.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error::from_errno(errno, fmt::format("Could not create {}", path.string()));
    return platform::UniqueFd(fd);
}

// Hashes from byte 0 to the end whatever the descriptor's position, and leaves that position as it
// was, because pread takes its own offset.
Result<std::string> file_sha256(int fd)
{
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<std::uint8_t> block(VERIFY_BLOCK_SIZE);
    off_t offset = 0;
    for (;;) {
        ssize_t got = ::pread(fd, block.data(), block.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Error::from_errno(errno, "Could not read the update package");
        if (got == 0)
            break;
        crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(got));
        // A read may return less than a block; moving on by what arrived keeps the hash free of
        // gaps and repeats.
        offset += got;
    }
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256_final(&state, digest.data());
    return hex_lower(digest);
}

Result<void> start_detached(std::vector<std::string> const& argv)
{
    // posix_spawn does not search PATH, so a bare name would be looked up in the working
    // directory.
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return Error("The update helper must be named by its full path");
    KY_TRY_VOID(platform::spawn_program(argv, true));
    return {};
}

Installer const& system_installer()
{
    std::lock_guard lock(g_installer_mutex);
    return g_installer;
}

void use_test_helper(std::filesystem::path helper)
{
    std::lock_guard lock(g_installer_mutex);
    g_installer.helper = std::move(helper);
}

// The order is fixed by position: helper, package, digest, process id. The helper has to read them
// in the same order.
std::vector<std::string> helper_arguments(std::filesystem::path const& helper, std::filesystem::path const& package, std::string_view digest, std::uint32_t meter_pid)
{
    return { helper.string(), package.string(), std::string(digest), std::to_string(meter_pid) };
}

// Success means that installer.start accepted the arguments, not that the package has been
// installed.
Result<void> launch_installer(std::filesystem::path const& package, std::string_view expected, Installer const& installer)
{
    auto const wanted = trim_ascii_blanks(expected);
    // A missing checksum stops the update; it is not taken as permission to skip the comparison.
    if (wanted.empty())
        return Error("the update manifest has no checksum for this package");
    int fd = ::open(package.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, fmt::format("Could not open {}", package.string()));
    platform::UniqueFd file(fd);
    struct stat held { };
    // Type, owner and content are all read through the one open descriptor, so they describe the
    // same file even if the path is replaced meanwhile.
    if (::fstat(file.get(), &held) != 0)
        return Error::from_errno(errno, fmt::format("Could not read {}", package.string()));
    if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid())
        return Error("the update package changed after it was checked");
    auto digest = KY_TRY(file_sha256(file.get()));
    if (!same_ignoring_case(wanted, digest))
        return Error("the update package changed after it was checked");
    // The helper gets the path; the install step copies and hashes the file again
    // as root, so a swap after this point is still refused there.
    KY_TRY_VOID(installer.start(helper_arguments(installer.helper, package, digest, static_cast<std::uint32_t>(::getpid()))));
    return {};
}

// A file exactly DOWNLOAD_MAX_AGE old is kept, and so is one dated in the future, whose age comes
// out negative.
bool is_old_download(std::string_view name, struct stat const& status, uid_t uid, std::chrono::system_clock::time_point now)
{
    if (!name.starts_with(DOWNLOAD_PREFIX) || !S_ISREG(status.st_mode) || status.st_uid != uid)
        return false;
    auto const written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    return now - written > DOWNLOAD_MAX_AGE;
}

// A folder that is missing or cannot be opened gives an empty list, not an error.
std::vector<SweptFile> remove_old_downloads(std::filesystem::path const& folder, std::chrono::system_clock::time_point now)
{
    std::vector<SweptFile> swept;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return swept;
    // On success the listing owns `fd` and closedir closes it; until then the descriptor also
    // serves the calls in the loop. Only a failed fdopendir leaves it to be closed by hand.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return swept;
    }
    uid_t const uid = ::geteuid();
    while (dirent* entry = ::readdir(listing)) {
        std::string_view const name = entry->d_name;
        struct stat status { };
        // Looked at and removed relative to the folder opened above, never through a link.
        if (!name.starts_with(DOWNLOAD_PREFIX) || ::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!is_old_download(name, status, uid, now))
            continue;
        auto path = folder / entry->d_name;
        // A file that cannot be removed is listed with its error text, and the sweep goes on to
        // the next one.
        if (::unlinkat(fd, entry->d_name, 0) == 0)
            swept.push_back({ std::move(path), std::nullopt });
        else
            swept.push_back({ std::move(path), Error::from_errno(errno).message() });
    }
    ::closedir(listing);
    return swept;
}

}

/*
 * Tells whether a process runs with raised rights, drops capabilities a child could inherit, waits
 * for another process to end, and implements the Launcher that touches the real system. The
 * elevation questions share one path: a /proc status file is read whole, status_field cuts out a
 * line, words splits it, and elevated_from_status decides. SystemLauncher keeps only the path of
 * its prompt program; its other answers come from fresh system calls, so nothing is cached between
 * them.
 */
#include "platform/elevation.h"

#include "base/parse_integer.h"
#include "platform/folders.h"
#include "platform/linux/spawn.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <linux/capability.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace ky::elevation {

namespace {

// The bit's place in the CapEff mask, counted from 0: the mask 0000000000002000 has just this bit
// set.
constexpr unsigned CAP_NET_RAW_BIT = 13;

// Reads until the end of the stream instead of asking for a size first, because files under /proc
// report a size of 0. Nothing means the file could not be opened; an empty file gives an empty
// string.
std::optional<std::string> read_whole_file(std::string const& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value text of the line "<key>:\t..." in a status file.
std::optional<std::string_view> status_field(std::string_view status, std::string_view key)
{
    std::size_t start = 0;
    while (start < status.size()) {
        auto end = status.find('\n', start);
        if (end == std::string_view::npos)
            end = status.size();
        auto line = status.substr(start, end - start);
        // The length test comes first so that line[key.size()] stays inside the line. The colon
        // test keeps a key from matching a longer field name that merely begins with it. The
        // returned view keeps the tab after the colon and points into status, so it must not
        // outlive that text.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')
            return line.substr(key.size() + 1);
        start = end + 1;
    }
    return std::nullopt;
}

// The words of a status_field's value, split at tabs and spaces.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < text.size()) {
        auto begin = text.find_first_not_of(" \t", start);
        if (begin == std::string_view::npos)
            break;
        auto end = text.find_first_of(" \t", begin);
        if (end == std::string_view::npos)
            end = text.size();
        result.push_back(text.substr(begin, end - begin));
        start = end;
    }
    return result;
}

}

// Combines two signs: an effective user id of 0 settles the matter at once, otherwise the CapEff
// bit decides. With "Uid:\t1000\t1000\t1000\t1000" and "CapEff:\t0000000000002000", the ids leave
// a provisional false, then 0x2000 >> 13 is 1 and the answer is true. Nothing is returned only
// when neither line can be read.
std::optional<bool> elevated_from_status(std::string_view status)
{
    std::optional<bool> answer;
    if (auto uid = status_field(status, "Uid")) {
        // Real, effective, saved and file-system user ids.
        auto ids = words(*uid);
        auto real = ids.size() >= 2 ? parse_integer<std::uint32_t>(ids[0]) : std::nullopt;
        auto effective = ids.size() >= 2 ? parse_integer<std::uint32_t>(ids[1]) : std::nullopt;
        if (real && effective) {
            if (*effective == 0)
                return true;
            // Provisional: it stands only if the CapEff line below is absent or does not parse.
            answer = false;
        }
    }
    if (auto capabilities = status_field(status, "CapEff")) {
        auto mask_words = words(*capabilities);
        auto mask = mask_words.empty() ? std::nullopt : parse_integer<std::uint64_t>(mask_words[0], 16);
        if (mask)
            return (*mask >> CAP_NET_RAW_BIT) & 1;
    }
    return answer;
}

// Folds "cannot tell" into false, unlike process_elevated, which passes it on to the caller.
bool is_elevated()
{
    auto status = read_whole_file("/proc/self/status");
    return status && elevated_from_status(*status).value_or(false);
}

std::optional<bool> process_elevated(std::uint32_t pid)
{
    auto status = read_whole_file("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return std::nullopt;
    return elevated_from_status(*status);
}

bool effective_user_is_root() { return ::geteuid() == 0; }

std::optional<std::string> session_bus_warning()
{
    // The kernel sets AT_SECURE when the program gained rights as it was started, for example
    // through set-user-ID or file capabilities.
    bool const secure_mode = ::getauxval(AT_SECURE) != 0;
    // getenv still answers in secure mode; only secure_getenv keeps quiet.
    char const* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::optional<std::filesystem::path> folder;
    // An empty variable counts as unset, so folder stays without a value and the socket test below
    // is skipped.
    if (runtime && *runtime)
        folder = runtime;
    struct stat status { };
    bool bus_present = folder && ::stat((*folder / "bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
    return session_bus_warning(secure_mode, folder, bus_present);
}

// Clears the two sets through which a program started later could receive capabilities, and leaves
// the permitted and effective sets as they were. Both calls act on the calling thread alone, so
// threads that already run keep their own sets.
Result<void> clear_inherited_capabilities()
{
    // Kernels before 4.3 know no ambient set, so there is nothing to clear.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return Error::from_errno(errno, "Could not clear the ambient capabilities");

    // Version 3 of the interface splits each 64-bit set into 32-bit halves, hence an array of
    // structures. The 0 is the pid and means the calling thread.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> sets {};
    if (::syscall(SYS_capget, &header, sets.data()) != 0)
        return Error::from_errno(errno, "Could not read the capabilities");
    if (std::none_of(sets.begin(), sets.end(), [](auto const& set) { return set.inheritable != 0; }))
        return {};
    // capset writes all three sets at once, so the permitted and effective values read by capget
    // go back unchanged.
    for (auto& set : sets)
        set.inheritable = 0;
    if (::syscall(SYS_capset, &header, sets.data()) != 0)
        return Error::from_errno(errno, "Could not clear the inheritable capabilities");
    return {};
}

// A missing data folder or unreadable settings file counts as the option being off.
bool read_run_as_admin(std::string_view bundle_folder, std::string_view key)
{
    auto base = platform::user_data_folder();
    if (!base)
        return false;
    auto text = read_whole_file((*base / bundle_folder / "settings.json").string());
    return text && run_as_admin_in(*text, key);
}

// Succeeds both when the process ends and when the limit runs out, so a caller that must know
// which has to check for itself. Errors are kept for a process that cannot be watched, such as one
// that is already gone, and for a failing poll.
Result<void> wait_for_process(std::uint32_t pid, std::chrono::milliseconds limit)
{
    // A pid above INT_MAX becomes negative here, which the kernel refuses.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0)
        return Error::from_errno(errno, fmt::format("Could not watch process {}", pid));
    platform::UniqueFd process(fd);
    // As long a limit as 0xFFFFFFFF ms means none; a negative one means no wait.
    constexpr std::chrono::milliseconds NO_LIMIT { 0xFFFFFFFF };
    bool unlimited = limit >= NO_LIMIT;
    // A fixed deadline keeps interrupting signals from stretching the wait: with a limit of 5000
    // ms and a signal after 2000 ms, the next round polls for about 3000 ms.
    auto deadline = std::chrono::steady_clock::now() + std::clamp(limit, std::chrono::milliseconds(0), NO_LIMIT);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd watch { process.get(), POLLIN, 0 };
        // The descriptor turns readable when the process ends.
        if (::poll(&watch, 1, unlimited ? -1 : static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX))) >= 0)
            return {};
        if (errno != EINTR)
            return Error::from_errno(errno, fmt::format("Could not wait for process {}", pid));
    }
}

namespace {

// The Launcher that works on the running system. Tests of the target program and the starting of
// programs are separate steps, and each reports its own failure as a Result.
class SystemLauncher final : public Launcher {
public:
    explicit SystemLauncher(std::filesystem::path prompt_program)
        : m_prompt_program(std::move(prompt_program))
    {
    }

    bool is_elevated() override { return elevation::is_elevated(); }

    std::filesystem::path prompt_program() override { return m_prompt_program; }

    Result<std::filesystem::path> own_executable() override
    {
        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return Error(fmt::format("Could not find the meter's own program: {}", error.message()), error.value());
        return path;
    }

    std::uint32_t own_process_id() override { return static_cast<std::uint32_t>(::getpid()); }

    bool is_executable(std::filesystem::path const& program) override
    {
        struct stat status { };
        // The regular-file test is needed because access with X_OK also succeeds on a folder that
        // may be searched. stat follows symbolic links, so a link to a program counts.
        return ::stat(program.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(program.c_str(), X_OK) == 0;
    }

    Result<void> check_capabilities_apply(std::filesystem::path const& program) override
    {
        struct statvfs file_system { };
        if (::statvfs(program.c_str(), &file_system) != 0)
            return Error::from_errno(errno, fmt::format("Could not examine the file system of {}", program.string()));
        // Looks at the mount's flag alone; whether the file carries the capability is the question
        // of check_capture_right.
        if (file_system.f_flag & ST_NOSUID)
            return Error(fmt::format("{} lies on a file system mounted nosuid, where file capabilities are ignored", program.string()));
        return {};
    }

    // Blocks until the program ends and gives its exit code as the value, so a non-zero code is
    // still a success here and the caller must judge it. Failing to start and being ended by a
    // signal are errors. argv must hold at least the program, since the messages use argv[0].
    Result<int> run_to_end(std::vector<std::string> const& argv) override
    {
        auto pid = KY_TRY(platform::spawn_program(argv));
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            // A signal handled by this process interrupts waitpid without the child having ended,
            // so the wait is repeated.
            if (errno != EINTR)
                return Error::from_errno(errno, fmt::format("Could not wait for {}", argv[0]));
        }
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return Error(fmt::format("{} was ended by signal {}", argv[0], WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    }

    Result<void> check_capture_right(std::filesystem::path const& program) override
    {
        std::array<std::uint8_t, 64> value {};
        auto size = ::getxattr(program.c_str(), "security.capability", value.data(), value.size());
        // Tested before the general failure so that a file without the attribute gets its own
        // explanation. An attribute larger than the 64 bytes makes getxattr fail and ends in the
        // branch below.
        if (size < 0 && errno == ENODATA)
            return Error(fmt::format("The capture right did not take on {}: the file has no capabilities (does its file system keep them?)", program.string()));
        if (size < 0)
            return Error::from_errno(errno, fmt::format("Could not read the capabilities of {}", program.string()));
        // Only the bytes getxattr filled are handed on, not the zeros behind them.
        if (!file_grants_capture(std::span(value.data(), static_cast<std::size_t>(size))))
            return Error(fmt::format("The capture right did not take on {}", program.string()));
        return {};
    }

    Result<void> start(std::vector<std::string> const& argv) override
    {
        // The new program outlives this one; nobody waits for it here.
        KY_TRY_VOID(platform::spawn_program(argv));
        return {};
    }

private:
    std::filesystem::path const m_prompt_program;
};

}

Launcher& system_launcher()
{
    // Built on the first call and shared by all later callers, who get a reference and must not
    // delete it.
    static SystemLauncher launcher { PKEXEC_PROGRAM };
    return launcher;
}

// Gives the caller a launcher of its own that differs from the shared one only in its prompt
// program.
std::unique_ptr<Launcher> system_launcher_with_prompt(std::filesystem::path prompt_program)
{
    return std::make_unique<SystemLauncher>(std::move(prompt_program));
}

}

/*
 * Builds and runs command lines that drop from root to an unprivileged user through setpriv, and
 * leaves them plain when the tests are not root. run_unprivileged ties the steps together: it
 * changes the owner of the folders the environment names, then asks unprivileged_command for the
 * command line, which swaps in a copy of the program if that user cannot execute the original. The
 * copies and their folder are statics that last until the test program exits.
 */
#include "support/unprivileged.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

namespace ky::test {

namespace {

// "nobody" and "nogroup" on Debian.
constexpr unsigned UNPRIVILEGED_ID = 65534;
constexpr char const SETPRIV[] = "/usr/bin/setpriv";

std::vector<std::string> as_unprivileged_user()
{
    auto id = std::to_string(UNPRIVILEGED_ID);
    return { SETPRIV, "--reuid", id, "--regid", id, "--clear-groups" };
}

std::string capture_capabilities()
{
    // Containers often leave CAP_NET_ADMIN out of the bounding set; setpriv
    // cannot raise what is not there.
    if (::prctl(PR_CAPBSET_READ, CAP_NET_ADMIN, 0, 0, 0) == 1)
        return "+net_raw,+net_admin";
    return "+net_raw";
}

bool user_can_run(std::filesystem::path const& program)
{
    auto command = as_unprivileged_user();
    // The check runs under the dropped identity, so it covers the folders on the way to the
    // program too: a program with open mode bits inside a closed home folder still fails.
    command.insert(command.end(), { "--", "test", "-x", program.string() });
    return run_command(command).exit_code == 0;
}

}

bool tests_run_as_root() { return ::geteuid() == 0; }

std::filesystem::path reachable_program(std::filesystem::path const& program)
{
    if (!tests_run_as_root() || user_can_run(program))
        return program;
    // One copy per test program, removed when it ends.
    static TempDir folder;
    static std::map<std::filesystem::path, std::filesystem::path> copies;
    if (auto copy = copies.find(program); copy != copies.end())
        return copy->second;
    using std::filesystem::perms;
    // mkdtemp makes the folder with mode 0700, so other users could not reach the copies without
    // this.
    std::filesystem::permissions(folder.path(), perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
    // The count in front keeps programs with equal file names apart: 0-meter, then 1-meter.
    auto copy = folder / (std::to_string(copies.size()) + "-" + program.filename().string());
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
    copies.emplace(program, copy);
    return copy;
}

std::vector<std::string> unprivileged_command(std::filesystem::path const& program, std::vector<std::string> const& arguments)
{
    std::vector<std::string> command;
    if (tests_run_as_root()) {
        command = as_unprivileged_user();
        auto capabilities = capture_capabilities();
        // The kernel lets a capability be ambient only while it is also inheritable, hence the
        // same list twice. The "--" ends setpriv's own options, so the program's arguments are not
        // taken for them.
        command.insert(command.end(), { "--inh-caps", capabilities, "--ambient-caps", capabilities, "--" });
    }
    command.push_back(reachable_program(program).string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

void hand_over(std::filesystem::path const& folder)
{
    if (!tests_run_as_root())
        return;
    // Only a test's own folders change hands, never a real home by mistake.
    auto temporary = std::filesystem::weakly_canonical(std::filesystem::temp_directory_path());
    auto target = std::filesystem::weakly_canonical(folder);
    // Compares whole path components. With /tmp as the temporary folder, /tmp/ky-test-x passes,
    // /tmpfoo differs at the second component, and /tmp itself leaves `rest` at the end and is
    // refused too.
    auto [end, rest] = std::mismatch(temporary.begin(), temporary.end(), target.begin(), target.end());
    if (end != temporary.end() || rest == target.end())
        throw std::runtime_error("will not hand over a folder outside the temporary folder: " + folder.string());
    auto give = [](std::filesystem::path const& path) {
        // lchown changes a symbolic link itself, so a link that points out of the folder does not
        // give its target away.
        if (::lchown(path.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0)
            throw std::runtime_error("could not hand over " + path.string());
    };
    give(folder);
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        give(entry.path());
}

CommandResult run_unprivileged(std::filesystem::path const& program, std::vector<std::string> const& arguments,
    std::map<std::string, std::string> const& environment)
{
    for (auto const& [name, value] : environment) {
        bool names_a_folder = name == "HOME" || name.starts_with("XDG_");
        if (names_a_folder && value.starts_with('/') && std::filesystem::is_directory(value))
            hand_over(value);
    }
    auto command = unprivileged_command(program, arguments);
    return run_command(command, { .environment = environment, .with_errors = true });
}

}

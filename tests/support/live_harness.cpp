/*
 * Sets up the surroundings of a live test through Linux calls and command-line tools. Order
 * matters: the namespace is entered first, because the veth pair and the processes started here
 * belong to the namespace the thread is in at that moment. The pair must exist before a capture is
 * replayed onto veth0. Setup failures come back as false or an empty optional, leaving the caller
 * to stop.
 */
#include "support/live_harness.h"

#include "support/log_recorder.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace ky::test {

OwnNetworkNamespace::OwnNetworkNamespace()
{
    // Opened before unshare: afterwards, on the main thread, this path names the new namespace and
    // nothing would be left to return to.
    m_original.reset(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC));
    m_entered = m_original.valid() && unshare(CLONE_NEWNET) == 0;
}

OwnNetworkNamespace::~OwnNetworkNamespace()
{
    if (m_entered) {
        EXPECT_EQ(setns(m_original.get(), CLONE_NEWNET), 0);
    }
}

// Splits on whitespace without any quoting, so an argument cannot contain a space.
bool ip(std::string const& arguments)
{
    std::vector<std::string> argv { "ip" };
    std::istringstream words(arguments);
    for (std::string word; words >> word;)
        argv.push_back(word);
    return run_command(argv).exit_code == 0;
}

bool create_veth_pair()
{
    return ip("link add veth0 type veth peer name veth1") && ip("link set veth0 up") && ip("link set veth1 up")
        && ip("addr add 10.77.0.2/24 dev veth1");
}

std::optional<Desktop> start_desktop(WindowManager window_manager)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    platform::UniqueFd read_end(fds[0]);
    platform::UniqueFd write_end(fds[1]);
    Desktop desktop;
    desktop.server = ChildProcess::start("Xvfb", { "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24" }, std::nullopt, write_end.get());
    // With our copy closed, the read below sees end of file if Xvfb exits without writing;
    // otherwise it would block forever.
    write_end.reset();
    std::string number;
    char c = 0;
    // Xvfb writes its display number and a newline, so "99\n" becomes ":99".
    while (read(read_end.get(), &c, 1) == 1 && c != '\n')
        number += c;
    if (!desktop.server || number.empty())
        return std::nullopt;
    desktop.display = ":" + number;
    setenv("DISPLAY", desktop.display.c_str(), 1);
    if (window_manager == WindowManager::Openbox) {
        // On a loaded machine openbox has been seen to fail its first connection
        // and exit, leaving windows unmanaged for the whole suite: the desktop is
        // ready once the window manager has announced itself on the root window,
        // and one that exited is started again.
        auto announced = [] { return run_command({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).output.find("window id #") != std::string::npos; };
        for (int attempt = 0; attempt < 3; ++attempt) {
            desktop.window_manager = ChildProcess::start("openbox", { "--sm-disable" });
            bool exited = false;
            // An exit ends the wait as well, so a dead openbox is retried at once instead of after
            // 10 s; `exited` tells the two outcomes apart.
            bool const ready = eventually([&] {
                exited = !desktop.window_manager || desktop.window_manager->wait_for(0).has_value();
                return exited || announced();
            },
                std::chrono::seconds(10));
            if (ready && !exited)
                break;
        }
    }
    return desktop;
}

std::optional<ChildProcess> replay(std::filesystem::path const& file)
{
    return ChildProcess::start("tcpreplay", { "-q", "-i", "veth0", file.string() });
}

bool finished_well(std::optional<ChildProcess>& process)
{
    // A process that never started or is still running after the wait counts as failure, as does
    // one killed by a signal, which has no exit status to read.
    auto status = process ? process->wait_for(30000) : std::nullopt;
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}

/*
 * Turns SIGTERM, SIGINT and SIGHUP into ordinary calls of a handler on a thread of its own. The
 * signal handler only writes the signal's number into a pipe; the watcher thread polls that pipe
 * and passes each signal's name on, so the handler may lock and allocate. One global holds the
 * pipe's write end and doubles as the claim that lets a single watcher live at a time. Destruction
 * sets the default actions again, then ends the thread through an eventfd.
 */
#include "platform/quit_signals.h"

#include "platform/unique_fd.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ky::platform {

namespace {

constexpr std::array<int, 3> QUIT_SIGNALS { SIGTERM, SIGINT, SIGHUP };

// The write end of the watcher's pipe, -1 while no watcher lives. The signal
// handler may only read it and write to it.
std::atomic<int> g_signal_pipe { -1 };

extern "C" void note_quit_signal(int number)
{
    // The interrupted code may be about to read errno, and write can change it.
    int saved_errno = errno;
    int fd = g_signal_pipe.load(std::memory_order_acquire);
    if (fd >= 0) {
        auto byte = static_cast<unsigned char>(number);
        // A full pipe already holds signals enough to quit; dropping this one is fine.
        [[maybe_unused]] auto written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

std::string_view signal_name(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

Result<void> set_quit_signal_action(void (*action)(int))
{
    struct sigaction wanted { };
    wanted.sa_handler = action;
    sigemptyset(&wanted.sa_mask);
    // SA_RESTART lets many interrupted system calls carry on by themselves; poll is not among
    // them, so watch() handles EINTR.
    wanted.sa_flags = action == SIG_DFL ? 0 : SA_RESTART;
    for (int number : QUIT_SIGNALS) {
        if (::sigaction(number, &wanted, nullptr) != 0)
            return Error::from_errno(errno, "could not catch the quit signals");
    }
    return {};
}

class LinuxQuitSignalWatcher final : public QuitSignalWatcher {
public:
    LinuxQuitSignalWatcher(UniqueFd read_end, UniqueFd write_end, UniqueFd stop, Handler handler)
        : m_read_end(std::move(read_end))
        , m_write_end(std::move(write_end))
        , m_stop(std::move(stop))
        , m_handler(std::move(handler))
    {
    }

    // Must not run on the watcher thread, so the handler may not destroy its own watcher: a thread
    // cannot join itself.
    ~LinuxQuitSignalWatcher() override
    {
        (void)set_quit_signal_action(SIG_DFL); // sigaction cannot fail for these signals
        // Gives up the claim, so that a later start() can succeed.
        g_signal_pipe.store(-1, std::memory_order_release);
        if (!m_thread.joinable())
            return;
        std::uint64_t one = 1;
        if (::write(m_stop.get(), &one, sizeof one) == static_cast<ssize_t>(sizeof one))
            m_thread.join();
        else
            m_thread.detach(); // cannot happen with a fresh eventfd; never hang the exit
    }

    Result<void> launch()
    {
        try {
            m_thread = std::thread([this] { watch(); });
        } catch (std::system_error const&) {
            return Error("failed to spawn thread");
        }
        return {};
    }

private:
    void watch() noexcept
    {
        pthread_setname_np(pthread_self(), "quit-signals");
        std::array<pollfd, 2> fds { pollfd { m_read_end.get(), POLLIN, 0 }, pollfd { m_stop.get(), POLLIN, 0 } };
        while (true) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Stop is looked at before the pipe, so signals still queued at shutdown are not
            // handed on.
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents == 0)
                continue;
            unsigned char number = 0;
            // One byte is one signal: SIGINT then SIGTERM before a wake-up leave 2 and 15 in the
            // pipe, and the handler runs twice, since poll reports the pipe until it is empty.
            auto got = ::read(m_read_end.get(), &number, 1);
            if (got == 1)
                m_handler(signal_name(number));
            else if (got < 0 && errno != EINTR && errno != EAGAIN)
                return;
        }
    }

    UniqueFd m_read_end;
    UniqueFd m_write_end;
    UniqueFd m_stop;
    Handler m_handler;
    std::thread m_thread;
};

}

Result<std::unique_ptr<QuitSignalWatcher>> QuitSignalWatcher::start(Handler handler)
{
    std::array<int, 2> ends {};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return Error::from_errno(errno, "could not watch the quit signals");
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop)
        return Error::from_errno(errno, "could not watch the quit signals");

    int none = -1;
    if (!g_signal_pipe.compare_exchange_strong(none, write_end.get(), std::memory_order_acq_rel))
        return Error("the quit signals are watched already");
    auto watcher = std::make_unique<LinuxQuitSignalWatcher>(std::move(read_end), std::move(write_end), std::move(stop), std::move(handler));
    KY_TRY_VOID(watcher->launch());
    // Signals are caught last, once the thread exists to read the pipe. A failure here or in
    // launch() destroys the watcher, which undoes the actions and the claim.
    KY_TRY_VOID(set_quit_signal_action(note_quit_signal));
    return std::unique_ptr<QuitSignalWatcher>(std::move(watcher));
}

}

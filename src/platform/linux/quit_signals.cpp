#include "platform/quit_signals.h"

#include "platform/unique_fd.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ky::platform {

namespace {

sigset_t quit_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

std::string_view signal_name(std::uint32_t number)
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

class LinuxQuitSignalWatcher final : public QuitSignalWatcher {
public:
    LinuxQuitSignalWatcher(UniqueFd signals, UniqueFd stop, Handler handler)
        : m_signals(std::move(signals))
        , m_stop(std::move(stop))
        , m_handler(std::move(handler))
    {
    }

    ~LinuxQuitSignalWatcher() override
    {
        if (!m_thread.joinable())
            return;
        std::uint64_t one = 1;
        // The eventfd's counter cannot overflow from one write; a failed write would
        // leave the thread waiting, so the join below is then skipped by detaching.
        if (::write(m_stop.get(), &one, sizeof one) == static_cast<ssize_t>(sizeof one))
            m_thread.join();
        else
            m_thread.detach();
    }

    Result<void> launch()
    {
        try {
            m_thread = std::thread([this] { watch(); });
        } catch (std::system_error const& error) {
            return Error(std::string("failed to spawn thread: ") + error.what());
        }
        return {};
    }

private:
    void watch() noexcept
    {
        pthread_setname_np(pthread_self(), "quit-signals");
        std::array<pollfd, 2> fds { pollfd { m_signals.get(), POLLIN, 0 }, pollfd { m_stop.get(), POLLIN, 0 } };
        while (true) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents == 0)
                continue;
            signalfd_siginfo info {};
            auto got = ::read(m_signals.get(), &info, sizeof info);
            if (got == static_cast<ssize_t>(sizeof info))
                m_handler(signal_name(info.ssi_signo));
            else if (got < 0 && errno != EINTR && errno != EAGAIN)
                return;
        }
    }

    UniqueFd m_signals;
    UniqueFd m_stop;
    Handler m_handler;
    std::thread m_thread;
};

}

Result<void> block_quit_signals()
{
    auto set = quit_signal_set();
    if (int failed = pthread_sigmask(SIG_BLOCK, &set, nullptr); failed != 0)
        return Error::from_errno(failed, "could not block the quit signals");
    return {};
}

Result<std::unique_ptr<QuitSignalWatcher>> QuitSignalWatcher::start(Handler handler)
{
    auto set = quit_signal_set();
    UniqueFd signals(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals)
        return Error::from_errno(errno, "could not watch the quit signals");
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop)
        return Error::from_errno(errno, "could not watch the quit signals");
    auto watcher = std::make_unique<LinuxQuitSignalWatcher>(std::move(signals), std::move(stop), std::move(handler));
    KY_TRY_VOID(watcher->launch());
    return std::unique_ptr<QuitSignalWatcher>(std::move(watcher));
}

}

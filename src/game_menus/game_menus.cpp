#include "game_menus/game_menus.h"

#include "blocking/periodic_thread.h"
#include "logging/log.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ky::game_menus {

namespace {

std::atomic<std::uint8_t> g_alt_readability { 0 };
std::atomic<bool> g_menus_open { false };
std::atomic<std::uint8_t> g_published { 0 };
std::atomic<bool> g_started { false };

using Changes = platform::CursorReader::Changes;

// With nothing to wait out and a desktop that reports its changes, a pass
// still comes this often, in case a change went unreported.
constexpr auto QUIET_PERIOD = std::chrono::seconds(5);

// The desktop as a pass reads it: the game window's questions and the
// cursor's, on the watcher's own connection. Whether the game is in front and
// the cursor shown are asked again only when the desktop reported a change
// (or cannot report one); the answers before stand otherwise.
class DesktopSamples final : public MenuSamples {
public:
    DesktopSamples(std::unique_ptr<platform::CursorReader> reader, window_detector::Desktop& desktop)
        : m_reader(std::move(reader))
        , m_desktop(desktop)
    {
    }

    // Before a pass: whether the kept answers still hold.
    void keep_answers(bool keep)
    {
        if (!keep) {
            m_front.reset();
            m_shown.reset();
        }
    }

    bool game_in_front() override
    {
        if (!m_front)
            m_front = window_detector::is_game_in_front(m_desktop);
        return *m_front;
    }
    window_detector::GameElevation game_elevation() override { return window_detector::game_elevation(m_desktop); }
    bool cursor_shown() override
    {
        if (!m_shown)
            m_shown = m_reader->cursor_shown();
        return *m_shown;
    }
    std::optional<ScreenPoint> pointer() override { return m_reader->pointer(); }
    std::optional<ScreenPoint> front_window_centre() override { return m_reader->front_window_centre(); }
    bool alt_held() override { return m_reader->alt_held(); }

    platform::CursorReader& reader() { return *m_reader; }

private:
    std::unique_ptr<platform::CursorReader> m_reader;
    window_detector::Desktop& m_desktop;
    std::optional<bool> m_front;
    std::optional<bool> m_shown;
};

// The thread "game-menus": a pass, one period of rest, then the next pass at
// once when the watch needs it or the reader cannot report changes, else when
// the desktop reports one (at most QUIET_PERIOD later). Destroying it wakes
// the wait and joins the thread.
class WatcherThread final : public blocking::PeriodicThread {
public:
    WatcherThread(std::unique_ptr<DesktopSamples> samples, std::shared_ptr<MenuReporter> reporter)
        : m_samples(std::move(samples))
        , m_reporter(std::move(reporter))
        , m_stop_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    ~WatcherThread() override
    {
        if (m_thread.joinable()) {
            m_stopping.store(true);
            std::uint64_t const one = 1;
            [[maybe_unused]] auto written = ::write(m_stop_fd, &one, sizeof one);
            m_thread.join();
        }
        if (m_stop_fd >= 0)
            ::close(m_stop_fd);
    }
    WatcherThread(WatcherThread const&) = delete;
    WatcherThread& operator=(WatcherThread const&) = delete;

    Result<void> launch()
    {
        if (m_stop_fd < 0)
            return Error("failed to spawn thread");
        try {
            m_thread = std::thread([this] { run(); });
        } catch (std::system_error const&) {
            return Error("failed to spawn thread");
        }
        return {};
    }

private:
    void run() noexcept
    {
        pthread_setname_np(pthread_self(), "game-menus");
        try {
            auto& reader = m_samples->reader();
            // The first pass asks everything.
            Changes changes = Changes::Unknown;
            while (true) {
                m_samples->keep_answers(changes == Changes::None);
                apply_outcome(m_watch.pass(std::chrono::steady_clock::now(), *m_samples), *m_reporter);
                // A pass comes at most once a period, whatever the desktop reports.
                if (!wait(-1, PASS_PERIOD))
                    return;
                changes = reader.take_changes();
                if (changes != Changes::None || m_watch.needs_next_pass(std::chrono::steady_clock::now()))
                    continue;
                // Nothing to wait out: the next pass comes with the next report
                // that changes what a pass reads, or asks everything again once
                // the quiet period ran out.
                auto const until = std::chrono::steady_clock::now() + QUIET_PERIOD;
                changes = Changes::Unknown;
                for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
                    if (!wait(reader.change_fd(), std::chrono::ceil<std::chrono::milliseconds>(until - now)))
                        return;
                    if (auto const heard = reader.take_changes(); heard != Changes::None) {
                        changes = heard;
                        break;
                    }
                }
            }
        } catch (...) {
            KY_ERROR("game-menus: the loop stopped on an unexpected error");
        }
    }

    // Waits for a report on `fd` (none when -1) or `longest`; false once the
    // thread is asked to stop.
    bool wait(int fd, std::chrono::milliseconds longest)
    {
        pollfd fds[2] = { { .fd = m_stop_fd, .events = POLLIN, .revents = 0 }, { .fd = fd, .events = POLLIN, .revents = 0 } };
        int const ready = ::poll(fds, 2, static_cast<int>(longest.count()));
        if (ready < 0 && errno != EINTR)
            KY_DEBUG("Game menus: the wait failed: {}", std::error_code(errno, std::generic_category()).message());
        return !m_stopping.load();
    }

    std::unique_ptr<DesktopSamples> m_samples;
    std::shared_ptr<MenuReporter> m_reporter;
    MenuWatch m_watch;
    int m_stop_fd;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread; // last, so that it stops before the members it uses go
};

}

bool menus_open() { return g_menus_open.load(); }

MenuState published_menu_state() { return static_cast<MenuState>(g_published.load()); }

std::optional<bool> alt_readable()
{
    switch (static_cast<AltReadability>(g_alt_readability.load(std::memory_order_relaxed))) {
    case AltReadability::Readable:
        return true;
    case AltReadability::Unreadable:
        return false;
    case AltReadability::Unknown:
        break;
    }
    return std::nullopt;
}

void store_alt_readability(AltReadability readability) { g_alt_readability.store(static_cast<std::uint8_t>(readability), std::memory_order_relaxed); }

void apply_outcome(PassOutcome const& outcome, MenuReporter& reporter)
{
    for (auto const& line : outcome.lines)
        KY_INFO("{}", line);
    if (outcome.alt_readability)
        store_alt_readability(*outcome.alt_readability);
    if (outcome.menus_open) {
        g_menus_open.store(*outcome.menus_open);
        reporter.menus_open_changed(*outcome.menus_open);
    }
    if (outcome.published) {
        g_published.store(static_cast<std::uint8_t>(*outcome.published));
        reporter.menu_state_published(*outcome.published);
    }
}

std::unique_ptr<blocking::PeriodicThread> start(
    std::shared_ptr<MenuReporter> reporter, Result<std::unique_ptr<platform::CursorReader>> (*open_reader)(), window_detector::Desktop& desktop)
{
    if (g_started.exchange(true))
        return nullptr;
    auto reader = open_reader();
    if (!reader) {
        KY_INFO("Game menus: the cursor cannot be read here; overlays are not hidden for menus");
        KY_DEBUG("Game menus: {}", reader.error().message());
        return nullptr;
    }
    auto thread = std::make_unique<WatcherThread>(std::make_unique<DesktopSamples>(std::move(*reader), desktop), std::move(reporter));
    if (auto launched = thread->launch(); !launched) {
        KY_WARN("Game menus: the watcher could not start: {}", launched.error().message());
        return nullptr;
    }
    return thread;
}

}

#include "game_menus/game_menus.h"

#include "blocking/periodic_thread.h"
#include "logging/log.h"

#include <atomic>

namespace ky::game_menus {

namespace {

std::atomic<std::uint8_t> g_alt_readability { 0 };
std::atomic<bool> g_menus_open { false };
std::atomic<std::uint8_t> g_published { 0 };
std::atomic<bool> g_started { false };

// The desktop as a pass reads it: the game window's questions and the
// cursor's, on the watcher's own connection.
class DesktopSamples final : public MenuSamples {
public:
    DesktopSamples(std::unique_ptr<platform::CursorReader> reader, window_detector::Desktop& desktop)
        : m_reader(std::move(reader))
        , m_desktop(desktop)
    {
    }

    bool game_in_front() override { return window_detector::is_game_in_front(m_desktop); }
    window_detector::GameElevation game_elevation() override { return window_detector::game_elevation(m_desktop); }
    bool cursor_shown() override { return m_reader->cursor_shown(); }
    std::optional<ScreenPoint> pointer() override { return m_reader->pointer(); }
    std::optional<ScreenPoint> front_window_centre() override { return m_reader->front_window_centre(); }
    bool alt_held() override { return m_reader->alt_held(); }

private:
    std::unique_ptr<platform::CursorReader> m_reader;
    window_detector::Desktop& m_desktop;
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
    auto samples = std::make_shared<DesktopSamples>(std::move(*reader), desktop);
    auto watch = std::make_shared<MenuWatch>();
    auto thread = blocking::PeriodicThread::start("game-menus", PASS_PERIOD, [samples, watch, reporter] {
        apply_outcome(watch->pass(std::chrono::steady_clock::now(), *samples), *reporter);
        return blocking::PeriodicThread::Next::Continue;
    });
    if (!thread) {
        KY_WARN("Game menus: the watcher could not start: {}", thread.error().message());
        return nullptr;
    }
    return std::move(*thread);
}

}

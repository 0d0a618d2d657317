/*
 * Answers per packet whether the game window is present, caching the answer between looks and
 * counting the packets refused meanwhile.
 */
#include "capture/pcap/game_window_gate.h"

#include "base/clock.h"
#include "capture/pcap/capture_devices.h"
#include "platform/window_detector.h"

namespace ky::capture {

GameWindowGate::GameWindowGate(std::function<bool()> window_present, std::function<std::uint64_t()> clock)
    : m_window_present(std::move(window_present))
    , m_clock(clock ? std::move(clock) : std::function<std::uint64_t()>(ky::monotonic_ms))
{
    if (!m_window_present) {
        m_window_present = [] {
            return capture::mirrored_capture() || window_detector::find_game_window_title().has_value();
        };
    }
}

bool GameWindowGate::window_present()
{
    auto now = m_clock();
    // With the last look at 50000, 59999 reuses the answer and 60000 looks again. A clock that
    // went back also forces a look, since the unsigned difference would wrap.
    if (!m_last_check_ms || now < *m_last_check_ms || now - *m_last_check_ms >= CHECK_INTERVAL_MS) {
        m_present = m_window_present();
        m_last_check_ms = now;
    }
    return m_present;
}

bool GameWindowGate::admits()
{
    if (window_present())
        return true;
    ++m_ignored;
    return false;
}

}

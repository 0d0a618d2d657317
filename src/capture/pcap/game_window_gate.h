#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace ky::capture {

// Whether captured packets are handed on to reassembly: only while the game's
// window is open, since traffic without the game is not the game's. The window
// is looked up at most every CHECK_INTERVAL_MS (a look costs milliseconds);
// between looks the last answer stands. Packets set aside are counted.
//
// Owned and called by the one thread that takes packets out of the channel.
class GameWindowGate {
public:
    static constexpr std::uint64_t CHECK_INTERVAL_MS = 10000;

    // `window_present` is asked at most every CHECK_INTERVAL_MS of `clock`.
    // Unset: the desktop is asked, and mirrored capture always counts as present.
    explicit GameWindowGate(std::function<bool()> window_present = {}, std::function<std::uint64_t()> clock = {});

    // One packet: true when it is to be handed on, else it is counted as ignored.
    bool admits();

    // The last answer, refreshed when it is older than the interval.
    bool window_present();

    std::uint64_t ignored() const { return m_ignored; }
    void clear_ignored() { m_ignored = 0; }

private:
    std::function<bool()> m_window_present;
    std::function<std::uint64_t()> m_clock;
    std::optional<std::uint64_t> m_last_check_ms;
    bool m_present { false };
    std::uint64_t m_ignored { 0 };
};

}

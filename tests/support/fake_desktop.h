#pragma once

#include "platform/window_detector.h"

#include <optional>
#include <vector>

namespace ky::test {

// A desktop of window facts that the test sets, for the questions about the
// game's window and the front window. Test thread only.
class FakeDesktop final : public window_detector::Desktop {
public:
    std::vector<window_detector::WindowFacts> windows; // top of the stacking order first
    std::optional<window_detector::WindowFacts> foreground;
    bool elevated { false };
    std::optional<bool> game_elevated { false };

    std::vector<window_detector::WindowFacts> top_level_windows() override { return windows; }
    std::optional<window_detector::WindowFacts> foreground_window() override { return foreground; }
    bool meter_elevated() override { return elevated; }
    std::optional<bool> process_elevated(std::uint32_t) override { return game_elevated; }
};

}

#pragma once

#include "shell/types.h"

#include <chrono>
#include <cstdint>
#include <optional>

// Fitting the floating numbers' window to what its page draws: the size the
// page asks for, and the move that keeps the numbers' starting point still on
// the screen while the window grows or shrinks around it. Pure; any thread.
namespace ky::damage_numbers {

using SteadyTime = std::chrono::steady_clock::time_point;

// The window's logical size stays within these, whatever the page measured.
inline constexpr shell::Size MIN_FIT_SIZE { 160, 120 };
inline constexpr shell::Size MAX_FIT_SIZE { 1600, 1400 };
// A shift of this many CSS pixels or more is a page's mistake, never a move.
inline constexpr double MAX_SHIFT = 2000.0;
// Fits closer together than this move on from the place the previous one gave,
// without waiting for the window manager to report that move.
inline constexpr std::chrono::milliseconds FIT_MEMO_LIFE { 2000 };

// Each side rounded half away from zero and clamped to the limits above; a side
// that is not a number takes the least.
shell::Size fit_size(double width, double height);

// Whether the page's shift moves the window: both below MAX_SHIFT in size
// (not-a-number is not) and not both 0.
bool shift_moves(double shift_x, double shift_y);

// A positive finite scale as it is, anything else 1.
double fit_scale(std::optional<double> scale);

// The physical pixels a shift of CSS pixels comes to at `scale`: rounded half
// away from zero, clamped to 32 bits; not-a-number gives 0.
std::int32_t scaled_shift(double shift, double scale);

// The place the last fit moved the window to, and when.
class LastFit {
public:
    // The place a shift starts from at `now`: the remembered one while it is
    // younger than FIT_MEMO_LIFE, else the place the window reports (none when
    // it reports none).
    std::optional<shell::Point> base(SteadyTime now, std::optional<shell::Point> reported) const;
    void remember(shell::Point place, SteadyTime at);

private:
    std::optional<shell::Point> m_place;
    SteadyTime m_at {};
};

// Where a fit with this shift moves the window: its base (see LastFit::base)
// plus the scaled shift on each axis, each sum clamped to 32 bits. None when the
// shift does not move (shift_moves) or there is no base.
std::optional<shell::Point> shifted_place(LastFit const& last, SteadyTime now, std::optional<shell::Point> reported, std::optional<double> scale,
    double shift_x, double shift_y);

}

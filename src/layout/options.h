#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The layout editor's two options as the settings keep them: edge snapping
// (dpsMeter.layoutSnap) and the grid step in physical pixels
// (dpsMeter.layoutGrid). Pure; any thread.
namespace ky::layout {

inline constexpr std::uint32_t MAX_GRID = 200;

struct Options {
    bool snap { true };
    std::uint32_t grid { 0 }; // 0 is no grid; never above MAX_GRID

    bool operator==(Options const&) const = default;
};

// Snapping is on unless the kept text is exactly "false"; nothing kept is on.
bool read_snap(std::optional<std::string_view> text);

// The kept step: an unsigned 32-bit decimal with one optional leading "+",
// above MAX_GRID counting as MAX_GRID. Nothing kept, an empty or unreadable
// text (spaces, a sign "-", a fraction, more than 32 bits) is 0, no grid.
std::uint32_t read_grid(std::optional<std::string_view> text);

// The texts the options are kept as: "true" or "false", and the decimal step
// at most MAX_GRID.
std::string snap_text(bool snap);
std::string grid_text(std::uint64_t grid);

}

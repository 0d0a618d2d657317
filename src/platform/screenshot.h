#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Pictures of what the screen shows: the arithmetic from a page's logical
// rectangle to screen pixels, the screen read itself, the PNG file format and
// the folder screenshots go to by default. Every function may run on any
// thread; grab_screen blocks on the X server and belongs on a worker thread.
namespace ky::screenshot {

// A rectangle in logical units of a window's client area (CSS pixels).
struct Area {
    double left { 0 };
    double top { 0 };
    double width { 0 };
    double height { 0 };
};

// A rectangle of screen pixels; width and height are at least 1 where a
// function below says so.
struct ScreenRect {
    std::int32_t left { 0 };
    std::int32_t top { 0 };
    std::int32_t width { 0 };
    std::int32_t height { 0 };

    bool operator==(ScreenRect const&) const = default;
};

// Rows top to bottom, four bytes a pixel: red, green, blue, alpha.
struct Image {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> rgba;
};

// Rounds half away from zero onto a signed 32-bit value: NaN gives 0, and
// values beyond the range (infinities included) give its nearest end.
std::int32_t round_saturating(double value);

// The scale factor itself when it is a positive finite number, else 1.0.
double usable_scale(double scale);

// The screen pixels of `area` in a window whose client area starts at
// (origin_x, origin_y) on the screen, at `scale` (see usable_scale): each edge
// is rounded on its own (round_saturating of the edge times the scale), so
// neighbouring rectangles share their edges; the sums saturate; a width or
// height below 1 becomes 1.
ScreenRect physical_area(std::int32_t origin_x, std::int32_t origin_y, Area area, double scale);

// The smallest rectangle holding both; none when it would be narrower or lower
// than one pixel (or its size does not fit 32 bits).
std::optional<ScreenRect> bounding_box(ScreenRect first, ScreenRect second);

// Appends one PNG chunk: its data length (32-bit big-endian), its four-letter
// type, the data and the CRC-32 of type and data (big-endian). `type` must be
// four bytes.
void write_chunk(std::vector<std::uint8_t>& output, std::string_view type, std::span<std::uint8_t const> data);

// The bytes of a PNG file of the picture: the signature, IHDR (8-bit RGBA, no
// interlace), one IDAT holding the whole zlib stream (level 6) of the rows,
// each row after the filter byte 0, and IEND. Rows are taken from `rgba` while
// whole rows are left, at most `height` of them; callers pass width × height × 4
// bytes. `width` is at least 1.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> rgba);

// The user's Pictures folder from the XDG user-dirs file's text (the line
// XDG_PICTURES_DIR="$HOME/…" or an absolute path), else home/Pictures; none
// without an absolute home. `user_dirs` is the text of user-dirs.dirs, empty
// when it could not be read.
std::optional<std::filesystem::path> pictures_folder(std::optional<std::filesystem::path> const& home, std::string_view user_dirs);

// The folder name screenshots get inside the Pictures folder.
inline constexpr char const DEFAULT_FOLDER_NAME[] = "Kyrdane DPS Meter";

// The Pictures folder (pictures_folder over $HOME and
// $XDG_CONFIG_HOME/user-dirs.dirs, ~/.config by default) joined with
// DEFAULT_FOLDER_NAME; none when HOME is unknown. Nothing is created.
std::optional<std::filesystem::path> default_folder();

// What the screen shows inside `area`, windows above included, read from the
// root window over a connection of its own. The picture covers the part of
// `area` that lies on the screen (a rectangle partly off the screen gives a
// smaller picture); an error when none of it does, when there is no display,
// or when the screen's pixel format is not 24 or 32 bits deep at 32 bits a
// pixel. Blocks on the X server; never on the UI thread.
Result<Image> grab_screen(ScreenRect area);

}

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::shell {

// Sizes and positions in logical pixels unless a name says physical.
struct Size {
    int width { 0 };
    int height { 0 };
    bool operator==(const Size&) const = default;
};

struct Point {
    int x { 0 };
    int y { 0 };
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
    bool operator==(const Rect&) const = default;
};

struct Rgba {
    std::uint8_t red { 0 };
    std::uint8_t green { 0 };
    std::uint8_t blue { 0 };
    std::uint8_t alpha { 255 };
    bool operator==(const Rgba&) const = default;
};

// The scheme of the embedded assets and of the plugin files, as pages reach them.
inline constexpr const char* ASSET_SCHEME = "ky";
inline constexpr const char* ASSET_ORIGIN = "ky://localhost";
inline constexpr const char* PLUGIN_SCHEME = "kyplugin";
inline constexpr const char* PLUGIN_ORIGIN = "kyplugin://localhost";

// "ky://localhost/" and the path of an embedded asset ("index.html").
std::string asset_url(std::string_view path);

enum class Decorations : std::uint8_t {
    Framed,
    Frameless,
};

enum class Stacking : std::uint8_t {
    Normal,
    OnTop,
};

enum class Taskbar : std::uint8_t {
    Shown,
    Skipped,
};

enum class FocusOnShow : std::uint8_t {
    Take,
    Leave,
};

enum class Visibility : std::uint8_t {
    Shown,
    Hidden,
};

enum class Resizing : std::uint8_t {
    Resizable,
    Fixed,
};

// Everything a window is built with. The page is an address of one of our two
// schemes (asset_url("index.html"), or "kyplugin://localhost/<id>/index.html").
struct WindowSpec {
    std::string label {};
    std::string url {};
    // Runs in the window's top frame before the page's own scripts, on every load.
    std::string startup_script {};
    std::string title {};
    std::optional<Point> position {};
    Size size { 800, 600 };
    std::optional<Size> min_size {};
    Decorations decorations { Decorations::Framed };
    bool transparent { false };
    std::optional<Rgba> background {};
    Stacking stacking { Stacking::Normal };
    Taskbar taskbar { Taskbar::Shown };
    FocusOnShow focus_on_show { FocusOnShow::Take };
    Visibility visibility { Visibility::Shown };
    Resizing resizing { Resizing::Resizable };
};

struct Monitor {
    std::string name {};
    Rect geometry {}; // physical pixels of the virtual desktop
    Rect work_area {}; // physical pixels, without panels
    int scale_factor { 1 };
    bool primary { false };
};

// The edge or corner an edge-resize drag follows.
enum class Edge : std::uint8_t {
    North,
    South,
    East,
    West,
    NorthEast,
    NorthWest,
    SouthEast,
    SouthWest,
};

}

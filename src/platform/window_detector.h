#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Finds the game client's window among the desktop's top-level windows. Every
// question is a fresh look at the desktop with no cache, costing milliseconds:
// callers poll at their own periods on background threads, never per packet.
namespace ky::window_detector {

// One top-level window as the rules see it.
struct WindowFacts {
    // At most 255 UTF-16 units of valid UTF-8; empty when unreadable.
    std::string title;
    // The path of the owning process's program; nothing when it cannot be read.
    std::optional<std::string> image_path;
    bool visible { false };
    // 0 when the window names no process.
    std::uint32_t pid { 0 };
};

// The desktop the questions look at. Any thread; each call is a fresh look.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Top of the stacking order first.
    virtual std::vector<WindowFacts> top_level_windows() = 0;
    // The window that has the input focus, if any.
    virtual std::optional<WindowFacts> foreground_window() = 0;
    // Whether the meter itself may capture.
    virtual bool meter_elevated() = 0;
    // Whether another process runs elevated; nothing when that cannot be read.
    virtual std::optional<bool> process_elevated(std::uint32_t pid) = 0;
};

// The user's X11 desktop (through EWMH and /proc).
Desktop& system_desktop();

// The path of a process's program: its argv[0] (where Wine shows a Windows
// program's path), else its executable; nothing when neither can be read. Any thread.
std::optional<std::string> process_image_path(std::uint32_t pid);

// The answer of game_elevation, numbered as callers store it.
enum class GameElevation : std::uint8_t {
    // The game runs elevated and the meter does not, or the game's rights cannot be read.
    GameAboveMeter = 0,
    Fine = 1,
    NoGame = 2,
};

// The title begins with the five bytes "AION2".
bool is_game_title(std::string_view title);
// The last part of the path, after "\" or "/", is "aion2.exe" in any ASCII case.
bool is_game_exe(std::string_view image_path);

// The rules over facts already gathered (pure).
// The index of the game's window by the two passes, if any.
std::optional<std::size_t> choose_game_window(std::span<WindowFacts const> windows);
// The game's program counts whatever its title; an AION2 title counts when its
// program is the game's or cannot be read.
bool counts_as_game_in_front(WindowFacts const& foreground);
// At most 8 lines "title=\"…\" exe=\"…\" visible=…" for windows that look like the game.
std::vector<std::string> describe_candidates(std::span<WindowFacts const> windows);

// The questions, asked of a desktop.
std::optional<std::string> find_game_window_title(Desktop& desktop = system_desktop());
std::optional<std::uint32_t> game_process_id(Desktop& desktop = system_desktop());
bool is_game_in_front(Desktop& desktop = system_desktop());
GameElevation game_elevation(Desktop& desktop = system_desktop());
std::vector<std::string> describe_game_candidates(Desktop& desktop = system_desktop());

}

/*
 * Finds the game among the desktop's windows by title and by program file name. Choosing and
 * judging work on WindowFacts alone; the functions taking a Desktop fetch those facts and pass
 * them on. choose_game_window serves both the title and the process id lookups, and game_elevation
 * builds on the latter. Nothing is cached here, so a later call may see other windows.
 */
#include "platform/window_detector.h"

#include "base/text.h"

#include <fmt/format.h>

namespace ky::window_detector {

namespace {

constexpr std::size_t MAX_CANDIDATE_LINES = 8;

std::string_view program_name(std::string_view path)
{
    // Both separators count, so "C:\games\Aion2.exe" and "/games/Aion2.exe" both give "Aion2.exe".
    auto separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool passes_program_test(WindowFacts const& window) { return window.image_path && is_game_exe(*window.image_path); }

}

bool is_game_title(std::string_view title) { return title.starts_with("AION2"); }

bool is_game_exe(std::string_view image_path)
{
    auto name = program_name(image_path);
    return equals_ignoring_ascii_case(name, "aion2.exe");
}

std::optional<std::size_t> choose_game_window(std::span<WindowFacts const> windows)
{
    // First pass: the title decides, and a program that cannot be read (a game
    // running with more rights than the meter) does not rule a window out.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Visibility is not asked for in this pass, so a hidden window with a matching title wins
        // over a visible one found only by its program.
        auto const& window = windows[i];
        if (is_game_title(window.title) && (!window.image_path || is_game_exe(*window.image_path)))
            return i;
    }
    // Second pass: a visible window of the game's program with any title (a
    // launcher or a localised title).
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto const& window = windows[i];
        if (window.visible && !window.title.empty() && passes_program_test(window))
            return i;
    }
    return std::nullopt;
}

bool counts_as_game_in_front(WindowFacts const& foreground)
{
    // A matching title with another readable program fails both tests: a browser showing a page
    // titled "AION2 guide" does not count.
    if (is_game_title(foreground.title) && (!foreground.image_path || is_game_exe(*foreground.image_path)))
        return true;
    return passes_program_test(foreground);
}

std::vector<std::string> describe_candidates(std::span<WindowFacts const> windows)
{
    std::vector<std::string> lines;
    for (auto const& window : windows) {
        std::string program = window.image_path ? std::string(program_name(*window.image_path)) : std::string();
        // Only the file name is searched, so a folder called "aion" in the path does not make a
        // candidate.
        if (to_ascii_lower(window.title).find("aion") == std::string::npos && to_ascii_lower(program).find("aion") == std::string::npos)
            continue;
        lines.push_back(fmt::format("title={} exe={} visible={}", quoted_literal(window.title), quoted_literal(program), window.visible));
        if (lines.size() == MAX_CANDIDATE_LINES)
            break;
    }
    return lines;
}

std::optional<std::string> find_game_window_title(Desktop& desktop)
{
    auto windows = desktop.top_level_windows();
    auto chosen = choose_game_window(windows);
    if (!chosen)
        return std::nullopt;
    return windows[*chosen].title;
}

std::optional<std::uint32_t> game_process_id(Desktop& desktop)
{
    auto windows = desktop.top_level_windows();
    auto chosen = choose_game_window(windows);
    // A chosen window with process id 0 counts as no answer, so game_elevation reports NoGame for
    // it.
    if (!chosen || windows[*chosen].pid == 0)
        return std::nullopt;
    return windows[*chosen].pid;
}

bool is_game_in_front(Desktop& desktop)
{
    auto foreground = desktop.foreground_window();
    return foreground && counts_as_game_in_front(*foreground);
}

GameElevation game_elevation(Desktop& desktop)
{
    // An elevated meter is answered before any window is listed.
    if (desktop.meter_elevated())
        return GameElevation::Fine;
    auto pid = game_process_id(desktop);
    if (!pid)
        return GameElevation::NoGame;
    auto elevated = desktop.process_elevated(*pid);
    // When the elevation cannot be read, `elevated` is empty and the game is taken to be above the
    // meter.
    if (!elevated || *elevated)
        return GameElevation::GameAboveMeter;
    return GameElevation::Fine;
}

std::vector<std::string> describe_game_candidates(Desktop& desktop)
{
    auto windows = desktop.top_level_windows();
    return describe_candidates(windows);
}

}

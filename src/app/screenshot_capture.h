#pragma once

#include "base/result.h"
#include "platform/screenshot.h"
#include "shell/shell.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

// Taking a picture of part of one of our windows: where it lies on the screen,
// the clipboard, and the PNG file, which never replaces a file already there.
// The page-facing rules (which folder, which name) are here too, so that every
// command that saves a picture follows them.
namespace ky::app {

struct ScreenshotRequest {
    std::string label; // the window whose client area `area` is measured in
    screenshot::Area area;
    std::optional<double> scale; // the page's device pixel ratio; none: the window's own
    // A window whose whole client area joins the picture (the meter), when it exists.
    std::optional<std::string> second_window;
    // Where to write the PNG; none: the clipboard only. A taken name gets a
    // counter before its extension (see write_new_file).
    std::optional<std::filesystem::path> file;
};

struct ScreenshotOutcome {
    bool clipboard { false };
    std::optional<std::filesystem::path> file; // the file written; none when none was
};

// Reads what the screen shows in a rectangle; screenshot::grab_screen in the program.
using ScreenReader = std::function<Result<screenshot::Image>(screenshot::ScreenRect)>;

// Finds the area on the screen, reads it, writes the file when one is asked
// for (WARN "Screenshot not saved to {}" when that fails) and puts the picture
// on the clipboard. A window that is gone, an area the screen does not show or
// an unreadable screen answer false and no file. Blocks on the X server, the
// disk and the UI thread: on a worker thread only.
ScreenshotOutcome take_screenshot(shell::Shell& shell, ScreenReader const& read_screen, ScreenshotRequest const& request);

// The file name of a capture: `requested` when it is not blank, holds none of
// "/", ":" and "\" and is a valid fight id (no "..", control characters,
// reserved device names, trailing dot or space), with ".png" added unless it
// ends in ".png" in any case; else "PELMORA_%Y%m%d_%H%M%S.png" of `local_now`.
std::string screenshot_file_name(std::optional<std::string> const& requested, std::tm const& local_now);

// The folder of a capture: `requested` only when it is not blank and is
// exactly the folder the user picked in our own dialog (`chosen`); otherwise
// the default folder, else ".". A page cannot name any other folder.
std::filesystem::path screenshot_file_folder(std::optional<std::string> const& requested, std::optional<std::filesystem::path> const& chosen,
    std::optional<std::filesystem::path> const& default_folder);

// Writes `bytes` to a file that did not exist before: `wanted`, else the same
// name with "_2", "_3", … before its extension. Creates the missing parent
// folders. Answers the path written; on failure nothing is left behind.
Result<std::filesystem::path> write_new_file(std::filesystem::path const& wanted, std::span<std::uint8_t const> bytes);

}

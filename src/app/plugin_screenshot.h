#pragma once

#include "app/screenshot_capture.h"
#include "plugins/delivery/plugin_outreach.h"
#include "shell/shell.h"

#include <filesystem>
#include <optional>
#include <string>

// A plugin's screenshot: the engine's picture of the calling window's own
// page, cut to the plugin's rectangle, written as a new PNG file and put on
// the clipboard. Screen pixels are never read, so a plugin cannot see other
// programs' windows through it.
namespace ky::app {

// Takes the picture of window `label`'s page inside `area` (checked: see
// plugins::check_shot_area), clamped to the page; writes it to `file` (a taken
// name gets a counter, see write_new_file) and puts it on the clipboard, each
// on its own. A page that gives no picture answers false and no file. Waits
// for the UI thread and the disk: on a worker thread only.
ScreenshotOutcome take_page_screenshot(shell::Shell& shell, std::string const& label, plugins::ShotArea const& area, std::optional<std::filesystem::path> const& file);

}

#pragma once

#include "shell/types.h"
#include "windows/window_geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The tool windows the program builds on demand (settings, details, the
// per-fight details windows and history): what each is built with. Pure data
// and rules; any thread.
namespace ky::windows {

enum class ToolWindow : std::uint8_t {
    Settings,
    Details,
    Fight,
    History,
};

struct ToolWindowKind {
    std::string_view view_script; // empty for the settings window, whose script is settings_view_script()
    std::string_view title;
    shell::Size default_size; // logical
    shell::Size min_size; // logical
    std::string_view geometry_key; // names window.<key>.x/.y/.w/.h
    SavedSize saved_size;
};

ToolWindowKind const& tool_window_kind(ToolWindow kind);

// The settings page's start-up script: chooses the settings view and sends the
// close and quit buttons and Escape to the core, telling the page
// "settings-hidden" before it asks for the close.
std::string_view settings_view_script();

// The page, start-up script, title, place (logical) and every window setting
// of a tool window; the size is at least 1 x 1.
shell::WindowSpec tool_window_spec(ToolWindow kind, std::string label, shell::Rect logical_place);

// "settings", "details", "history", or a label that starts with "details-".
bool is_tool_window(std::string_view label);

// The per-fight windows among `labels`: those that start with "details-".
std::size_t count_fight_windows(std::vector<std::string> const& labels);

// How far a new per-fight window is moved right and down from the saved place
// (logical pixels) when `open` per-fight windows exist: 34 more for each, back
// to none at every sixth.
int fight_cascade_offset(std::size_t open);

}

/*
 * Turns one constant row per kind of tool window into the full description the shell builds the
 * window from. tool_window_spec looks the row up, takes its title, minimum size and view script,
 * and joins them to the label and logical place its caller worked out. The row's default size,
 * geometry key and saved-size rule go unused there: they are for the code that works out the
 * place. The label functions judge by the text of a label and ask the shell nothing.
 */
#include "windows/window_catalogue.h"

#include <algorithm>

namespace ky::windows {

namespace {

// Details and fight windows share this script, so the page sees the same view name in both.
constexpr std::string_view DETAILS_SCRIPT = "window.__KY_VIEW__ = 'details';";
constexpr std::string_view HISTORY_SCRIPT = "window.__KY_VIEW__ = 'history';";

// The settings view, and its close and quit buttons and Escape key, which must
// work even before the page's own scripts have run.
constexpr std::string_view SETTINGS_SCRIPT = R"JS(
window.__KY_VIEW__ = 'settings';
(function () {
  'use strict';
  function send(name) {
    if (name === 'close_settings_window') window.dispatchEvent(new Event('settings-hidden'));
    var shell = window.kyShell;
    if (!shell) return;
    shell.invoke(name).catch(function () {});
  }
  function inside(target, className) {
    return target instanceof Element && target.closest('.' + className) !== null;
  }
  document.addEventListener('click', function (event) {
    if (inside(event.target, 'quitButton')) {
      event.stopPropagation();
      send('quit_app');
    } else if (inside(event.target, 'settingsClose')) {
      event.stopPropagation();
      send('close_settings_window');
    }
  }, true);
  // Escape closes an open list first: only with none open does it close the window.
  document.addEventListener('keydown', function (event) {
    if (event.key !== 'Escape') return;
    var lists = document.querySelectorAll('.settingsDropdownMenu.isOpen, .playerLimitMenu:not([hidden])');
    if (lists.length === 0) {
      send('close_settings_window');
      return;
    }
    for (var i = 0; i < lists.length; i += 1) {
      if (lists[i].classList.contains('isOpen')) lists[i].classList.remove('isOpen');
      else lists[i].hidden = true;
    }
    event.preventDefault();
    event.stopPropagation();
  }, true);
})();
)JS";

// With SavedSize::Ignored, initial_window_place keeps 760 x 820 even when a size is stored under
// "settings", while a kept position still applies.
constexpr ToolWindowKind SETTINGS_WINDOW { "", "Solvey \u2014 Settings", { 760, 820 }, { 520, 420 }, "settings", SavedSize::Ignored };
constexpr ToolWindowKind DETAILS_WINDOW { DETAILS_SCRIPT, "Solvey \u2014 Details", { 1180, 760 }, { 520, 360 }, "details", SavedSize::Used };
// Its own geometry key keeps a fight window's place apart from that of the details window, though
// the two rows share their sizes.
constexpr ToolWindowKind FIGHT_WINDOW { DETAILS_SCRIPT, "Solvey \u2014 Fight", { 1180, 760 }, { 520, 360 }, "fight", SavedSize::Used };
constexpr ToolWindowKind HISTORY_WINDOW { HISTORY_SCRIPT, "Solvey \u2014 Battle History", { 1100, 720 }, { 480, 360 }, "history", SavedSize::Used };

constexpr shell::Rgba BACKGROUND { 10, 14, 22, 255 };

// The dash matters: the plain "details" label does not start with this, so the details window is
// not counted as a fight window.
constexpr std::string_view FIGHT_PREFIX = "details-";

}

ToolWindowKind const& tool_window_kind(ToolWindow kind)
{
    switch (kind) {
    case ToolWindow::Settings:
        return SETTINGS_WINDOW;
    case ToolWindow::Details:
        return DETAILS_WINDOW;
    case ToolWindow::Fight:
        return FIGHT_WINDOW;
    case ToolWindow::History:
        return HISTORY_WINDOW;
    }
    // Reached only by a value outside the four enumerators; leaving out a default case lets the
    // compiler point at a new enumerator without a row.
    return DETAILS_WINDOW;
}

std::string_view settings_view_script() { return SETTINGS_SCRIPT; }

shell::WindowSpec tool_window_spec(ToolWindow kind, std::string label, shell::Rect logical_place)
{
    auto const& row = tool_window_kind(kind);
    // The initialisers must stay in the order in which WindowSpec declares its fields. A place of
    // 0 x -5 becomes 1 x 1 here, but the row's minimum is not applied to it: the two are handed
    // over side by side.
    return shell::WindowSpec {
        .label = std::move(label),
        .url = shell::asset_url("index.html"),
        .startup_script = std::string(kind == ToolWindow::Settings ? settings_view_script() : row.view_script),
        .title = std::string(row.title),
        .position = shell::Point { logical_place.x, logical_place.y },
        .size = { std::max(logical_place.width, 1), std::max(logical_place.height, 1) },
        .min_size = row.min_size,
        .decorations = shell::Decorations::Frameless,
        .transparent = false,
        .background = BACKGROUND,
        .stacking = shell::Stacking::OnTop,
        .taskbar = shell::Taskbar::Shown,
        .focus_on_show = shell::FocusOnShow::Take,
        .visibility = shell::Visibility::Shown,
        .resizing = shell::Resizing::Resizable,
    };
}

bool is_tool_window(std::string_view label)
{
    return label == "settings" || label == "details" || label == "history" || label.starts_with(FIGHT_PREFIX);
}

std::size_t count_fight_windows(std::vector<std::string> const& labels)
{
    return static_cast<std::size_t>(std::ranges::count_if(labels, [](std::string const& label) { return label.starts_with(FIGHT_PREFIX); }));
}

// The remainder is taken before the cast, so a large count cannot overflow: 1 open gives 34, 5
// give 170, 6 give 0.
int fight_cascade_offset(std::size_t open) { return static_cast<int>(open % 6) * 34; }

}

#pragma once

#include "base/result.h"
#include "shell/shell.h"
#include "shell/types.h"
#include "windows/context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the widget commands, the lock and layout editing need of the widget
// windows themselves: which exist, opening one for the layout editor, the
// screens they may stand on and the front window a widget's opening saw. Any
// thread; the window requests go through the shell.
namespace ky::windows {

// The labels of the existing widget windows of `plugin` (open ones and those
// their plugin closed alike), in the shell's order.
std::vector<std::string> widget_windows_of(shell::Shell& shell, std::string_view plugin);

// Every existing widget window, of every plugin.
std::vector<std::string> all_widget_windows(shell::Shell& shell);

// The work areas of the monitors, physical pixels, in the shell's order.
std::vector<shell::Rect> widget_work_areas(shell::Shell& shell);

// Opens widget `name` of `plugin` at `width` by `height` logical pixels, on
// top and without the focus, at its kept place when it has one; a window its
// plugin closed is shown again and no longer counts as closed.
Result<void> open_widget_stand_in(Context const& context, std::string const& plugin, std::string const& name, double width, double height);

// Takes out the front window that was remembered when the widget `label`
// began to open; none when nothing was remembered.
std::optional<std::uint64_t> take_open_foreground(std::string_view label);

}

#pragma once

#include "shell/types.h"

#include <optional>
#include <string>

// What a live test reads of the running program from outside it: its windows
// as the X server has them, and its settings as its pages get them. Test
// thread only; needs DISPLAY and xdotool and xwininfo.
namespace ky::test {

class MeterProcess;

// The X window of ours with exactly this title (a regular expression matched
// whole), or empty while none is on view.
std::string visible_window(std::string const& title);

// The window's place and size as the X server has them; none while it is not
// shown.
std::optional<shell::Rect> x_geometry(std::string const& window);

// "x,y WxH", or "not shown", for failure messages.
std::string describe(std::optional<shell::Rect> const& rect);

// The program's setting `key` as its get_settings command answers it; none
// when missing or not a text.
std::optional<std::string> stored_setting(MeterProcess const& meter, std::string const& key);

}

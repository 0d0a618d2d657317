#pragma once

#include "shell/types.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

// What a live test reads of the running program from outside it: its windows
// as the X server has them, its settings as its pages get them, and what a
// test plugin's frame reports. Test thread only; needs DISPLAY and xdotool and
// xwininfo.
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

// Posts the order `name` to plugin `plugin`'s frame in the window `label` (a
// message {ky: 1, event: "order", data: name} the test plugin acts on) and
// answers what the frame reports back as {agent: name, result}, or null when
// it does not within `wait`.
nlohmann::json order_plugin(MeterProcess const& meter, std::string const& label, std::string const& plugin, std::string const& name,
    std::chrono::milliseconds wait = std::chrono::seconds(20));

}

#pragma once

#include "shell/types.h"

#include <string>
#include <vector>

namespace ky::test {

// A monitor as the shell reports it (physical pixels).
inline shell::Monitor monitor(std::string name, shell::Rect geometry, bool primary = false, int scale = 1)
{
    return shell::Monitor { .name = std::move(name), .geometry = geometry, .work_area = geometry, .scale_factor = scale, .primary = primary };
}

// The primary 1920 x 1080 monitor at the origin and a 2560 x 1440 one at scale
// 2 to its right.
inline std::vector<shell::Monitor> two_monitors()
{
    return { monitor("DUMMY0", { 0, 0, 1920, 1080 }, true), monitor("DUMMY1", { 1920, 0, 2560, 1440 }, false, 2) };
}

}

#pragma once

#include "app/commands/command.h"
#include "platform/pointer.h"
#include "shell/shell.h"

#include <string>

#include <nlohmann/json.hpp>

// The meter page's overlay-lock commands: the lock, the open card and the
// rectangles that stay clickable while locked, and the pointer inside the calling
// window for the page's own hover handling. Synchronous: each runs on the UI
// thread and answers at once.
namespace ky::app::commands {

void overlay_lock_supported(Call& call);
void set_overlay_locked(Call& call);
void is_overlay_locked(Call& call);
void set_overlay_card_open(Call& call);
void set_lock_button_rect(Call& call);
void set_lock_button_rects(Call& call);
void pointer_in_window(Call& call);

// overlay_lock_supported's answer: whether the pointer can be read.
bool overlay_lock_supported_with(platform::Pointer& pointer);
// pointer_in_window's answer: [x, y], the pointer (or (0, 0) when it cannot be
// read) less the top-left corner of window `label`'s client area in physical
// pixels; null when the window's place cannot be had.
nlohmann::json pointer_in_window_with(shell::Shell& shell, std::string const& label, platform::Pointer& pointer);

}

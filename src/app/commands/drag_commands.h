#pragma once

#include "app/commands/command.h"
#include "windows/watch_thread.h"

// The pages' drag and edge-resize commands. Our windows have no title bar, so a
// page asks for a move on a press in its drag area and the window manager then
// moves the window with the pointer. Synchronous: each runs on the UI thread
// and answers at once.
namespace ky::app::commands {

// Moves the meter, unless the overlay is locked (also while the layout is being edited).
void start_drag(Call& call);
// Moves the calling tool window; the meter moves only through start_drag.
void start_tool_drag(Call& call);
// Moves the layout bar, and only when the layout bar asks.
void layout_bar_drag(Call& call);
// After the page's edge resize of a tool window, keeps the size the window was
// given once the button is let go (the wait runs on a thread of its own).
void begin_tool_resize(Call& call);
void begin_tool_resize_with(Call& call, windows::WatchEnv const& env);
// Answers true: no resize of the compositor's is ever under way here.
void finish_window_resize(Call& call);

}

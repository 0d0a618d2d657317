#pragma once

#include "windows/context.h"

namespace ky::windows {

// Whether layout editing is on, as the window desk keeps it
// (Desk::layout_editing); off while no window state is registered. Layout
// editing turns it on and off; the overlays' click-through and hiding rules
// only read it. Any thread.
inline bool layout_edit_on(Context const& context)
{
    auto state = context.state();
    return state && state->desk.layout_editing();
}

// Turns layout editing on or off on the desk and answers whether it was on;
// without a registered window state nothing is kept and the answer is off.
inline bool set_layout_edit(Context const& context, bool on)
{
    auto state = context.state();
    return state && state->desk.set_layout_editing(on);
}

}

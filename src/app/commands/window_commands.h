#pragma once

#include "app/commands/command.h"

// The commands that work on the meter's windows and the layout: resizing the
// meter, opening the details, history and settings windows (with the two
// hand-over slots for pages that load later), layout editing and the
// flight-power pin. The dispatcher calls each inside a task on the async
// runtime, except the pin page's own two, which run on the UI thread; each
// reads its parameters in order, the first failure rejecting the call, and
// answers exactly once.
namespace ky::app::commands {

void resize_window(Call& call);
void begin_window_resize(Call& call);
void open_details_window(Call& call);
void request_details_view(Call& call);
void open_settings_window(Call& call);
void open_settings_at(Call& call);
void layout_edit_start(Call& call);
void fp_pin_show(Call& call);
// From the pin's page; from any other window they change nothing and still
// answer null.
void fp_pin_shown(Call& call);
void fp_pin_drag(Call& call);

}

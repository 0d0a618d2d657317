#pragma once

#include "app/app_handle.h"
#include "shell/scheme.h"
#include "shell/window_event.h"

#include <string>

namespace ky::app {

// The global window-event hook: hands each event of the window `label` to the
// part that owns that window (places of tool windows, plugin windows, widgets,
// the dock, the layout bar, the floating damage numbers, the flight-power pin),
// in a fixed order of checks of which several may apply to one event; a close
// request of `main` is cancelled and turned into the orderly quit. UI thread.
void on_window_event(AppHandle app, std::string const& label, shell::WindowEvent& event);

// The handler of the `kyplugin` scheme: has the plugin host answer the request's
// path on the worker pool (without a gate) and answers through the responder
// from there. Returns at once. UI thread.
void serve_plugin_scheme(AppHandle app, shell::SchemeRequest request, shell::SchemeResponder responder);

}

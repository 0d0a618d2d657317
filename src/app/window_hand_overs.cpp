#include "app/window_hand_overs.h"

#include "app/focus_watch.h"

#include "logging/log.h"

#include <fmt/format.h>

namespace ky::app {

namespace {

WatchEnv const& watchers(AppHandle app) { return app.watchers ? *app.watchers : system_watch_env(); }

}

void start_focus_loss_check(AppHandle app, std::string const& label) { focus_loss_check(app.shell, label, focus_watch_labels(), watchers(app)); }

void start_focus_watch(AppHandle app, std::string const& label) { (void)spawn_focus_watch_once(app.shell, label, focus_watch_labels(), watchers(app)); }

void start_details_safety_net(AppHandle) { KY_DEBUG("{}: not built yet", "details_safety_net"); }

}

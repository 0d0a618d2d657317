#pragma once

#include "platform/folders.h"
#include "shell/assets.h"
#include "shell/types.h"

// What the application is: its identity and the one window the shell creates by
// itself at start. Data only; every other window is made by code at run time.
namespace ky::app_config {

// The application's identifier, which also names its data folder.
inline constexpr char const IDENTIFIER[] = "com.solvey.dpsmeter";
static_assert(std::string_view(IDENTIFIER) == platform::APP_IDENTIFIER);

// The product's display name, also the meter window's title.
inline constexpr char const PRODUCT_NAME[] = "Solvey";

// Runs in every page of every window before the page's own scripts. Tool windows
// load visible and reveal themselves, and a closed settings window is not kept.
inline constexpr char const STARTUP_SCRIPT[] = "window.__KY_WINDOW_STARTUP__ = {loadsHidden:false,reusesSettings:false};";

// The meter's window "main": frameless, transparent and above other windows,
// 400 x 300 logical pixels, visible from its creation, with a taskbar button.
shell::WindowSpec main_window_spec();

// The policy every page of ours runs under: our own origin only, inline style
// allowed, no inline script (the shell adds the hashes of the script files),
// plugin frames from the plugin scheme.
shell::ContentSecurityPolicy content_security_policy();

}

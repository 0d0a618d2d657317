#pragma once

#include "platform/folders.h"
#include "shell/assets.h"
#include "shell/builtin_grant.h"
#include "shell/types.h"

#include <span>
#include <string>
#include <string_view>

// What the application is: its identity, the one window the shell creates by
// itself at start, the pages' policy and the built-in grant of its windows.
// Compiled-in data only; every other window is made by code at run time.
namespace ky::app_config {

// The application's identifier, which also names its data folder.
inline constexpr char const IDENTIFIER[] = "com.solvey.dpsmeter";
static_assert(std::string_view(IDENTIFIER) == platform::APP_IDENTIFIER);

// The product's display name, also the meter window's title.
inline constexpr char const PRODUCT_NAME[] = "Solvey";

// The version the pages are told and the HTTP client's user agent carries.
inline constexpr char const VERSION[] = "1.0.0";

// The product's web address, opened by the page's product-site button. The
// button's click handler names it too (src/app/page_handlers.txt).
inline constexpr char const PRODUCT_SITE[] = "https://solvey.app/";

// The HTTPS origin of the game publisher's asset host that serves skill and
// buff icons ("https://host"), set when the program is built; empty when the
// build names none, and then the pages may reach no outside origin at all.
std::string_view asset_cdn_origin();

// Whether the text is an http or https origin without a path ("https://host",
// "http://127.0.0.1:8123"): letters, digits, "." and "-" in the host, an
// optional port.
bool is_asset_origin(std::string_view origin);

// The start-up script that tells every page the icon host's origin as
// `window.__KY_ASSET_ORIGIN__`; "" when the text is not an origin, and the
// pages then offer no remote icon at all.
std::string asset_origin_script(std::string_view origin);

// Runs in every page of every window before the page's own scripts. The pages
// read both members as maps by window label (`loadsHidden[label] === true`):
// no window loads hidden and no settings window is kept for reuse.
inline constexpr char const STARTUP_SCRIPT[] = "window.__KY_WINDOW_STARTUP__ = {loadsHidden:{},reusesSettings:{}};";

struct Identity {
    std::string_view product_name;
    std::string_view main_executable_name;
    std::string_view version;
    std::string_view identifier;
};

struct PackageInfo {
    std::string_view name;
    std::string_view version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

enum class MediaAutoplay : std::uint8_t {
    AllowedWithoutGesture,
    NeedsGesture,
};

// The application's configuration as the shell takes it at start-up.
struct AppConfig {
    Identity identity;
    PackageInfo package;
    shell::WindowSpec main_window;
    // Media in every window may play without a user gesture.
    MediaAutoplay autoplay;
    // Sent as every page's Content-Security-Policy header, with the hash of
    // each embedded script added to script-src by the shell. style-src is
    // never given hash sources, so its 'unsafe-inline' keeps working.
    shell::ContentSecurityPolicy security;
    shell::BuiltinGrant capability;
};

// Builds the configuration from the compiled-in data; cannot fail. Any thread.
AppConfig generate_context();

// The meter's window "main": frameless, transparent and above other windows,
// 400 x 300 logical pixels, visible from its creation, with a taskbar button.
shell::WindowSpec main_window_spec();

// The policy every page of ours runs under: our own origin and the icon host
// only, inline style allowed, inline script refused but for the listed
// handlers (whose hash sources the build computed), plugin frames from the
// plugin scheme in both its forms.
shell::ContentSecurityPolicy content_security_policy(std::span<const std::string_view> handler_hashes, std::string_view cdn_origin);

// The same over the embedded pages' handler hashes and the build's icon host.
shell::ContentSecurityPolicy content_security_policy();

}

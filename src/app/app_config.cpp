/*
 * Builds the application's fixed start-up configuration: its identity, main window and content
 * security policy, gathered by generate_context. The asset origin set at build time goes two ways,
 * into the policy's source lists and, through asset_origin_script, into a script that tells the
 * page where assets come from.
 */
#include "app/app_config.h"

#include "shell/embedded_assets.h"

#include <string>

#ifndef KY_ASSET_CDN_ORIGIN
// Used when the build defines no origin of its own.
#define KY_ASSET_CDN_ORIGIN ""
#endif

namespace ky::app_config {

std::string_view asset_cdn_origin() { return KY_ASSET_CDN_ORIGIN; }

// Accepts only a lowercase http or https scheme, a host and an optional port. A path, a trailing
// slash, user information or a bracketed IPv6 host fails on its first character outside the
// allowed set.
bool is_asset_origin(std::string_view origin)
{
    std::string_view rest;
    if (origin.starts_with("https://"))
        rest = origin.substr(8);
    else if (origin.starts_with("http://"))
        rest = origin.substr(7);
    else
        return false;
    auto const colon = rest.find(':');
    // Without a colon the position is npos, and substr takes the whole rest as the host.
    std::string_view const host = rest.substr(0, colon);
    if (host.empty())
        return false;
    for (char c : host) {
        bool const allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!allowed)
            return false;
    }
    if (colon == std::string_view::npos)
        return true;
    // Everything after the first colon must be one to five digits, so "a.b:8443" passes while
    // "a.b:" and "a.b:80:80" don't.
    std::string_view const port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::string asset_origin_script(std::string_view origin)
{
    // The checked origin holds no quote or backslash, so it sits in the string as it is.
    std::string script = "window.__KY_ASSET_ORIGIN__ = '";
    // A rejected origin is left out, and the script then assigns an empty string, so the page's
    // variable is defined either way.
    if (is_asset_origin(origin))
        script += origin;
    script += "';";
    return script;
}

shell::WindowSpec main_window_spec()
{
    shell::WindowSpec spec;
    spec.label = "main";
    // The page shows the meter because this window is given no view.
    spec.url = shell::asset_url("index.html");
    spec.title = PRODUCT_NAME;
    // The first position is the window manager's; the kept place is applied later.
    spec.position = std::nullopt;
    spec.size = { 400, 300 };
    spec.min_size = std::nullopt;
    // The page draws its own frame and drags the window itself.
    spec.decorations = shell::Decorations::Frameless;
    // The page's transparent background shows the desktop and the game through it.
    spec.transparent = true;
    spec.stacking = shell::Stacking::OnTop;
    spec.taskbar = shell::Taskbar::Shown;
    spec.focus_on_show = shell::FocusOnShow::Take;
    spec.visibility = shell::Visibility::Shown;
    spec.resizing = shell::Resizing::Resizable;
    return spec;
}

// Maps each directive to its source list. The CDN origin joins connect-src and img-src only, so
// scripts, styles and fonts can't be loaded from it. The page may frame only the two kyplugin
// origins.
shell::ContentSecurityPolicy content_security_policy(std::span<const std::string_view> handler_hashes, std::string_view cdn_origin)
{
    // Takes the list by value and extends that copy; the space keeps the origin a separate source,
    // and an empty origin leaves the list as it was.
    auto with_cdn = [&](std::string sources) {
        if (!cdn_origin.empty()) {
            sources += ' ';
            sources += cdn_origin;
        }
        return sources;
    };
    // 'unsafe-hashes' lets the hashes that follow allow inline event handlers, which hashes alone
    // don't cover. Each hash is appended as given, so it must already carry its single quotes.
    std::string scripts = "'self' 'unsafe-hashes'";
    for (auto hash : handler_hashes) {
        scripts += ' ';
        scripts += hash;
    }
    return {
        { "base-uri", "'none'" },
        { "connect-src", with_cdn("'self' ipc: http://ipc.localhost") },
        { "default-src", "'self'" },
        { "font-src", "'self' data:" },
        { "form-action", "'none'" },
        { "frame-src", "http://kyplugin.localhost kyplugin://localhost" },
        { "img-src", with_cdn("'self' data: blob:") },
        { "object-src", "'none'" },
        { "script-src", std::move(scripts) },
        { "style-src", "'self' 'unsafe-inline'" },
    };
}

shell::ContentSecurityPolicy content_security_policy() { return content_security_policy(shell::embedded_assets().handler_hashes, asset_cdn_origin()); }

AppConfig generate_context()
{
    // The name and version come from the same constants in the identity and the package, which
    // keeps the two in step.
    return AppConfig {
        .identity = { .product_name = PRODUCT_NAME, .main_executable_name = "solvey-dps", .version = VERSION, .identifier = IDENTIFIER },
        .package = {
            .name = PRODUCT_NAME,
            .version = VERSION,
            .authors = "Solvey",
            .description = "Kyrdane DPS Meter - AION 2 real-time DPS overlay",
            .package_name = "kyrdane-dps-meter",
        },
        .main_window = main_window_spec(),
        .autoplay = MediaAutoplay::AllowedWithoutGesture,
        .security = content_security_policy(),
        .capability = shell::program_grant(),
    };
}

}

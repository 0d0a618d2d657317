#include "app/app_config.h"

#include "shell/embedded_assets.h"

#include <string>

#ifndef KY_ASSET_CDN_ORIGIN
#define KY_ASSET_CDN_ORIGIN ""
#endif

namespace ky::app_config {

std::string_view asset_cdn_origin() { return KY_ASSET_CDN_ORIGIN; }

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

shell::ContentSecurityPolicy content_security_policy(std::span<const std::string_view> handler_hashes, std::string_view cdn_origin)
{
    auto with_cdn = [&](std::string sources) {
        if (!cdn_origin.empty()) {
            sources += ' ';
            sources += cdn_origin;
        }
        return sources;
    };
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

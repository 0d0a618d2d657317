#include "app/app_config.h"

namespace ky::app_config {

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

shell::ContentSecurityPolicy content_security_policy()
{
    return {
        { "base-uri", "'none'" },
        { "default-src", "'self'" },
        { "font-src", "'self' data:" },
        { "form-action", "'none'" },
        { "frame-src", "kyplugin://localhost" },
        { "img-src", "'self' data: blob:" },
        { "object-src", "'none'" },
        { "script-src", "'self'" },
        { "style-src", "'self' 'unsafe-inline'" },
    };
}

}

/*
 * Builds one fixed kind of window description: the caller supplies the label, page, title and
 * size, the page name is turned into an asset URL, and the remaining settings are the same on
 * every call.
 */
#include "layout/overlay_window.h"

namespace ky::layout {

shell::WindowSpec overlay_window_spec(std::string label, std::string page, std::string title, shell::Size size)
{
    return shell::WindowSpec {
        .label = std::move(label),
        .url = shell::asset_url(page),
        .title = std::move(title),
        .position = std::nullopt,
        .size = size,
        .decorations = shell::Decorations::Frameless,
        .transparent = true,
        .stacking = shell::Stacking::OnTop,
        .taskbar = shell::Taskbar::Skipped,
        .focus_on_show = shell::FocusOnShow::Leave,
        .visibility = shell::Visibility::Shown,
        .resizing = shell::Resizing::Fixed,
    };
}

}

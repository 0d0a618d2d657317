#include "windows/game_menu_hiding.h"

#include "config/settings_keys.h"
#include "game_menus/game_menus.h"
#include "logging/log.h"
#include "windows/damage_numbers_window.h"
#include "windows/fp_pin_window.h"
#include "windows/layout_edit_flag.h"
#include "windows/overlay_lock.h"
#include "windows/plugin_seam.h"
#include "windows/widget_locks.h"
#include "windows/window_labels.h"
#include "windows/window_ops.h"

namespace ky::windows {

namespace {

// A window the shell reports hidden is left alone: it was not on screen, so
// it must not come back when the menu closes (a meter the user hid stays
// hidden). A failed query counts as shown.
bool reported_hidden(Context context, std::string const& label)
{
    auto visible = context.shell.is_visible(label);
    return visible && !*visible;
}

}

bool game_menu_hiding_enabled(Context context)
{
    if (!game_menus::menus_open())
        return false;
    auto state = context.state();
    if (!state || !state->settings)
        return false;
    return state->settings->get(settings_keys::HIDE_FOR_GAME_MENUS) == "true" && !state->desk.layout_editing();
}

void apply_game_menu_hiding(Context context)
{
    bool const hide = game_menu_hiding_enabled(context);
    auto state = context.state();
    if (!state)
        return; // nothing was hidden before the state is registered
    auto& desk = state->desk;
    if (hide) {
        for (auto const& label : context.shell.window_labels()) {
            if (!takes_part_in_layout(label) || plugin_seam().shown_in_menus(label) || reported_hidden(context, label))
                continue;
            windows::hide(context.shell, label);
            desk.add_reason(label, HideReason::GameMenu);
        }
        return;
    }
    auto const back = desk.drop_reason_everywhere(HideReason::GameMenu);
    if (back.empty())
        return;
    for (auto const& label : back) {
        if (desk.shown(label) && context.shell.window_exists(label))
            show_topmost_no_activate(context.shell, label);
    }
    refresh_click_through(context);
    apply_lock_all(context);
    apply_fp_pin_click_through(context);
    apply_damage_numbers_click_through(context);
}

}

#include "windows/game_menu_hiding.h"

#include "config/settings_keys.h"
#include "game_menus/game_menus.h"
#include "logging/log.h"
#include "windows/damage_numbers_window.h"
#include "windows/fp_pin_window.h"
#include "windows/layout_edit_flag.h"
#include "windows/overlay_lock.h"
#include "windows/plugin_seam.h"
#include "windows/window_labels.h"
#include "windows/window_ops.h"

#include <mutex>

namespace ky::windows {

namespace {

struct HiddenForMenus {
    std::mutex mutex;
    std::vector<std::string> labels; // guarded by mutex

    static HiddenForMenus& the()
    {
        static HiddenForMenus hidden;
        return hidden;
    }
};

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
    return state->settings->get(settings_keys::HIDE_FOR_GAME_MENUS) == "true" && !layout_edit_flag().load();
}

void apply_game_menu_hiding(Context context)
{
    bool const hide = game_menu_hiding_enabled(context);
    auto& hidden = HiddenForMenus::the();
    std::vector<std::string> back;
    {
        std::lock_guard lock(hidden.mutex);
        if (hide) {
            for (auto const& label : context.shell.window_labels()) {
                if (!takes_part_in_layout(label) || plugin_seam().shown_in_menus(label) || reported_hidden(context, label))
                    continue;
                windows::hide(context.shell, label);
                hidden.labels.push_back(label);
            }
            return;
        }
        if (hidden.labels.empty())
            return;
        back.swap(hidden.labels);
        for (auto const& label : back) {
            if (context.shell.window_exists(label))
                show_topmost_no_activate(context.shell, label);
        }
    }
    // The click-through refreshes take locks of their own.
    refresh_click_through(context);
    plugin_seam().apply_widget_locks();
    apply_fp_pin_click_through(context);
    apply_damage_numbers_click_through(context);
}

std::vector<std::string> hidden_for_game_menus()
{
    auto& hidden = HiddenForMenus::the();
    std::lock_guard lock(hidden.mutex);
    return hidden.labels;
}

}

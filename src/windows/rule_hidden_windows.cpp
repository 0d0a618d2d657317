#include "windows/rule_hidden_windows.h"

#include "config/settings.h"
#include "plugins/host/plugin_list.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/visibility_rules.h"
#include "windows/layout_edit_flag.h"
#include "windows/widget_locks.h"
#include "windows/window_ops.h"

#include <algorithm>
#include <set>

namespace ky::windows {

namespace {

// A widget that comes back takes its plugin's lock again. (One its plugin
// closed meanwhile holds that reason to hide and is not shown again.)
void show_again(shell::Shell& shell, Desk const& desk, config::Settings const* settings, std::string const& label)
{
    show_topmost_no_activate(shell, label);
    if (auto widget = plugins::parse_widget_label(label))
        set_click_through(shell, desk, label, settings && widgets_locked(*settings, widget->plugin));
}

}

RuleHands rule_hands(shell::Shell& shell, Desk const& desk, config::Settings const* settings)
{
    return RuleHands {
        .labels = [&shell] { return shell.window_labels(); },
        .visible = [&shell](std::string const& label) -> std::optional<bool> {
            auto visible = shell.is_visible(label);
            return visible ? std::optional<bool>(*visible) : std::nullopt;
        },
        .hide = [&shell](std::string const& label) { hide(shell, label); },
        .show_again = [&shell, &desk, settings](std::string const& label) { show_again(shell, desk, settings, label); },
    };
}

void apply_game_closed_rule(RuleHands const& hands, GameClosedInputs const& inputs, Desk& desk)
{
    // Every window is read before the lock: the answers come from the UI
    // thread, which may be waiting for the same lock in hide_by_rule.
    std::vector<plugins::RuleWindow> windows;
    for (auto& label : hands.labels()) {
        auto window_plugins = plugins::plugins_of_window(label, inputs.docked);
        std::optional<bool> visible;
        // Only a window the rule would hide needs to be asked.
        if (plugins::hide_while_closed(inputs.game_running, window_plugins, inputs.hide_closed))
            visible = hands.visible(label);
        windows.push_back({ .label = std::move(label), .plugins = std::move(window_plugins), .visible = visible });
    }
    auto steps = desk.change_held(HideReason::GameClosed,
        [&](std::set<std::string>& labels) { return plugins::decide_game_closed(windows, inputs.game_running, inputs.hide_closed, labels); });
    // Another pass may have changed its mind about a window since: each step
    // is taken only while the desk still agrees with it.
    for (auto const& label : steps.hide) {
        if (desk.holds(label, HideReason::GameClosed))
            hands.hide(label);
    }
    for (auto const& label : steps.show) {
        if (desk.shown(label))
            hands.show_again(label);
    }
}

void apply_game_closed_rule(Context context, config::Settings const& settings, plugins::PluginHost const* host, bool game_running)
{
    auto state = context.state();
    if (!state)
        return;
    GameClosedInputs inputs {
        .game_running = game_running,
        .hide_closed = plugins::setting_list(settings, plugins::HIDE_CLOSED_KEY),
        .docked = plugins::docked_ids(host),
    };
    apply_game_closed_rule(rule_hands(context.shell, state->desk, &settings), inputs, state->desk);
}

void hide_by_rule(shell::Shell& shell, std::string const& label, Desk& desk)
{
    // Hidden first, recorded after: the desk's lock is never held around a window request.
    hide(shell, label);
    desk.add_reason(label, HideReason::GameClosed);
}

void hide_by_rule(Context context, std::string const& label)
{
    auto state = context.state();
    if (!state) {
        hide(context.shell, label);
        return;
    }
    hide_by_rule(context.shell, label, state->desk);
}

bool plugin_surface_focused(Context context)
{
    if (layout_edit_on(context))
        return true;
    auto& shell = context.shell;
    return std::ranges::any_of(shell.window_labels(), [&](std::string const& label) {
        return plugins::is_plugin_surface(label) && shell.is_focused(label).value_or(false);
    });
}

}

/*
 * Connects the game-menu watcher and the PC-clock watch to the overlays and the plugins. Each
 * watcher is given a small listener object that passes what it hears to the plugin seam or, for
 * the overlays, posts a step to the UI thread.
 */
#include "app/desktop_watchers.h"

#include "game_menus/game_menus.h"
#include "server_clock/server_clock.h"
#include "windows/game_menu_hiding.h"
#include "windows/plugin_seam.h"

namespace ky::app {

namespace {

// menu_state_published casts one enum to the other by number, so renumbering either stops the
// build here instead of sending plugins the wrong state.
static_assert(static_cast<int>(game_menus::MenuState::Unknown) == static_cast<int>(windows::GameMenuState::Unknown));
static_assert(static_cast<int>(game_menus::MenuState::Closed) == static_cast<int>(windows::GameMenuState::Closed));
static_assert(static_cast<int>(game_menus::MenuState::Open) == static_cast<int>(windows::GameMenuState::Open));

class SeamMenuReporter final : public game_menus::MenuReporter {
public:
    explicit SeamMenuReporter(AppHandle app)
        : m_app(app)
    {
    }

    // The flag is not passed on; the posted step receives just the window context.
    void menus_open_changed(bool) override { post_game_menu_hiding(m_app); }

    void menu_state_published(game_menus::MenuState state) override
    {
        windows::plugin_seam().send_game_menu(static_cast<windows::GameMenuState>(state));
    }

private:
    AppHandle m_app;
};

class SeamClockListener final : public server_clock::ClockListener {
public:
    void clock_changed(nlohmann::json const& payload) override
    {
        windows::plugin_seam().broadcast("clock", payload);
        windows::plugin_seam().send_to_widgets("clock", payload);
    }
};

}

std::unique_ptr<blocking::PeriodicThread> start_game_menu_watcher(AppHandle app) { return game_menus::start(std::make_shared<SeamMenuReporter>(app)); }

void start_pc_clock_watch(AppHandle app) { server_clock::watch_pc_clock(app.runtime, std::make_shared<SeamClockListener>()); }

void post_game_menu_hiding(AppHandle app)
{
    // The step captures its own copy of the context, since it may run after this function has
    // returned.
    windows::Context context = app;
    app.shell.post([context] { windows::apply_game_menu_hiding(context); });
}

}

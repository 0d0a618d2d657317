/*
 * Puts the program's icon in the desktop's tray and turns clicks on it into program actions.
 * Creation writes the image to a file, then hands the shell that path, the menu and two callbacks,
 * which capture the app handle by value. The menu is built from the current language setting at
 * creation and again on each refresh, so a changed language needs a refresh to show. Failures are
 * logged or ignored, and the program runs on without an icon.
 */
#include "app/tray.h"

#include "app/app_state.h"
#include "app/quit.h"
#include "app/settings_window.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "shell/embedded_assets.h"
#include "tray/icon_file.h"
#include "tray/tray_menu.h"
#include "tray/ui_texts.h"
#include "windows/meter_visibility.h"
#include "windows/overlay_lock.h"

#include <cstdlib>

namespace ky::app::tray {

namespace {

// The program's icon, the one its windows and package show.
constexpr std::string_view ICON_ASSET = "assets/logo.png";

// Gives an empty span when the asset is not embedded, which makes `create` return without adding
// an icon or logging.
std::span<std::uint8_t const> program_icon()
{
    if (shell::Asset const* asset = shell::find_asset(shell::embedded_assets(), ICON_ASSET))
        return asset->bytes;
    return {};
}

// The value is copied at once, because a later change to the environment may invalidate the
// pointer getenv returned.
std::optional<std::string> runtime_dir()
{
    if (char const* value = std::getenv("XDG_RUNTIME_DIR"))
        return std::string(value);
    return std::nullopt;
}

Result<void> add_icon(AppHandle app, IconSource const& icon)
{
    auto state = app.state();
    if (!state)
        return Error("the application state is not registered");
    // Without a runtime folder the icon goes into a folder of the application data.
    auto folder = KY_TRY(::ky::tray::icon_folder(icon.runtime_dir, state->app_data_dir / "tray"));
    // The shell gets a path, not the bytes, so the file has to be written before set_tray. If the
    // folder or the write fails, KY_TRY returns that error and no icon is registered.
    auto path = KY_TRY(::ky::tray::write_icon(folder, ::ky::tray::TRAY_ID, icon.png));
    return app.shell.set_tray({
        .id = ::ky::tray::TRAY_ID,
        .icon_path = path.string(),
        .tooltip = ::ky::tray::TOOLTIP,
        .menu = build_menu(app),
        .on_item = [app](std::string const& id) { on_menu_event(app, id); },
        .on_icon = [app](shell::TrayIconEvent event) { on_icon_event(app, event); },
    });
}

void open_settings_task(AppHandle app)
{
    // Posting lets the menu callback return at once; the window is opened, and any failure logged,
    // on the async runtime.
    app.runtime.post([app] {
        if (auto shown = show_settings(app); !shown)
            KY_WARN("Tray: could not open Settings: {}", shown.error().message());
    });
}

}

void create(AppHandle app) { create(app, { program_icon(), runtime_dir() }); }

void create(AppHandle app, IconSource const& icon)
{
    if (icon.png.empty())
        return;
    if (auto added = add_icon(app, icon); !added)
        KY_WARN("Tray: could not add the icon: {}", added.error().message());
}

bool present(AppHandle app) { return app.shell.tray_shown(); }

void refresh_menu(AppHandle app)
{
    // A missing icon or a refused menu leaves things as they are.
    (void)app.shell.set_tray_menu(::ky::tray::TRAY_ID, build_menu(app));
}

std::vector<shell::TrayMenuItem> build_menu(AppHandle app)
{
    // English stands unless both the state and its settings exist and hold a language, so the menu
    // can be built before either is there.
    std::string language = "en";
    std::optional<std::filesystem::path> data_folder;
    if (auto state = app.state()) {
        data_folder = state->data_dir;
        if (state->settings)
            language = state->settings->get(settings_keys::LANGUAGE).value_or("en");
    }
    auto const texts = ::ky::tray::load_ui_texts(data_folder, language);
    // The menu takes the chosen texts and the English ones. For "en" the first load serves as
    // both, while "de" costs a second load.
    auto const english = language == "en" ? texts : ::ky::tray::load_ui_texts(data_folder, "en");
    return ::ky::tray::menu_items(texts, english);
}

void on_menu_event(AppHandle app, std::string const& id)
{
    // An id that maps to no action is dropped silently.
    auto action = ::ky::tray::menu_action(id);
    if (!action)
        return;
    switch (*action) {
    case ::ky::tray::MenuAction::ToggleMeter:
        windows::toggle_meter(app);
        return;
    case ::ky::tray::MenuAction::ToggleLock:
        windows::toggle_overlay_lock(app);
        return;
    case ::ky::tray::MenuAction::OpenSettings:
        open_settings_task(app);
        return;
    case ::ky::tray::MenuAction::Quit:
        flush_before_exit(app);
        return;
    }
}

void on_icon_event(AppHandle app, shell::TrayIconEvent event)
{
    // Events that toggles_meter turns down have no effect.
    if (::ky::tray::toggles_meter(event))
        windows::toggle_meter(app);
}

}

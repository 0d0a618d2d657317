#include "plugins/host/plugin_list.h"
#include "plugins/host/plugin_path.h"
#include "plugins/host/window_states.h"
#include "plugins/places/dock_reopen.h"
#include "plugins/places/plugin_window_place.h"
#include "plugins/places/plugin_window_size.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

// Whatever the settings hold, the place, size and plugin-list readers answer
// without crashing: a place they read writes back as itself, a size lies in
// its bounds, a window state written in reads back, and the tab the dock
// reopens on is a plugin id.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);

    if (auto place = ky::plugins::read_window_place(text)) {
        if (ky::plugins::read_window_place(ky::plugins::window_place_text(*place)) != place)
            std::abort();
        (void)ky::plugins::usable_window_place(place, place->x, std::vector<ky::shell::Rect> { { place->y, place->x, place->y, place->x } });
    }

    if (auto kept = ky::plugins::read_window_size(text)) {
        if (kept->width < 120 || kept->width > 2000 || kept->height < 120 || kept->height > 1600)
            std::abort();
        if (ky::plugins::read_window_size(ky::plugins::window_size_text(kept->width, kept->height)) != kept)
            std::abort();
    }

    auto ui = nlohmann::json::parse(text, nullptr, /* allow_exceptions= */ false);
    if (!ui.is_discarded()) {
        auto opened = ky::plugins::default_window_size(ui);
        if (opened.width < 240 || opened.width > 1200 || opened.height < 90 || opened.height > 1230)
            std::abort();
    }

    (void)ky::plugins::window_shown(text, "a");
    auto hidden = ky::plugins::with_window_state(text, "a", "hidden");
    if (ky::plugins::window_shown(hidden, "a"))
        std::abort();
    auto forgotten = ky::plugins::with_window_state(text, "a", std::nullopt);
    if (!ky::plugins::window_shown(forgotten, "a") || !nlohmann::json::parse(forgotten, nullptr, false).is_object())
        std::abort();

    auto menus = ky::plugins::setting_list_value("dpsMeter.pluginsShowInMenus", text);
    auto closed_with = ky::plugins::setting_list_value("dpsMeter.pluginDockClosedWith", text);
    auto tab = ky::plugins::tab_to_reopen({}, menus, closed_with, {});
    if (tab && !ky::plugins::is_plugin_id(*tab))
        std::abort();
    return 0;
}

#include "app/commands/settings_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/state_member.h"
#include "app/screenshot_folder.h"
#include "app/settings_table.h"

#include <string>
#include <string_view>

namespace ky::app::commands {

namespace {

// The screenshot commands write the folder themselves; pages cannot name it here.
constexpr std::string_view SCREENSHOT_FOLDER = SCREENSHOT_FOLDER_KEY;

}

void get_settings(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        return nlohmann::json(settings->all());
    }());
}

void update_settings(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto key = KY_TRY(argument<std::string>(call, "key"));
        auto value = KY_TRY(argument<std::string>(call, "value"));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        if (key == SCREENSHOT_FOLDER)
            return nlohmann::json();
        // An unchanged value changes nothing further and tells no window.
        if (!settings->set(key, value))
            return nlohmann::json();
        // The settings lock is released here, so an effect may read the settings.
        apply_changed_setting(*state, key, value);
        nlohmann::json payload = nlohmann::json::object();
        payload["key"] = key;
        payload["value"] = value;
        call.app.shell.emit("setting-changed", payload);
        return nlohmann::json();
    }());
}

void clear_settings(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        // The store asks for a background save itself. Windows, hotkeys and the
        // calculator keep their state until a key is written anew or the program
        // starts again.
        settings->clear();
        return nlohmann::json();
    }());
}

}

#include "app/commands/plugin_theme_commands.h"

#include "app/commands/arguments.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "plugins/delivery/plugin_theme.h"
#include "windows/plugin_seam.h"

namespace ky::app::commands {

void set_plugin_theme(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto argument_value = KY_TRY(argument<nlohmann::json>(call, "theme"));
        auto theme = plugins::theme_json(argument_value);
        if (!theme)
            return Error("not a theme");
        auto state = call.app.state();
        if (!state || !state->settings)
            return Error("not ready");
        // The kept text is compared, not the colours, so a theme kept in
        // another form is rewritten once in the one form.
        std::string text = plugins::theme_text(*theme);
        if (state->settings->get(settings_keys::PLUGIN_THEME) == text)
            return nullptr;
        state->settings->set(settings_keys::PLUGIN_THEME, text);
        windows::plugin_seam().broadcast("theme", plugins::to_json(*theme));
        return nullptr;
    }());
}

}

#include "app/commands/plugin_guard.h"

#include "base/text.h"
#include "logging/log.h"

#include <algorithm>

namespace ky::app::commands {

namespace {

bool is_id_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_id_text(std::string_view text, std::size_t longest)
{
    return !text.empty() && text.size() <= longest && std::all_of(text.begin(), text.end(), is_id_character);
}

// A name as the log shows it: plugin pages choose it freely, so control
// characters are escaped (no forged log lines) and a long one is cut.
std::string loggable(std::string_view name)
{
    constexpr std::size_t LONGEST = 64;
    std::string_view kept = prefix_at_char_boundary(name, LONGEST);
    std::string text;
    for (char c : to_valid_utf8(kept)) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            text += fmt::format("\\x{:02x}", byte);
        else
            text += c;
    }
    if (kept.size() < name.size())
        text += "...";
    return text;
}

}

bool is_widget_label(std::string_view label)
{
    constexpr std::string_view PREFIX = "pw_";
    if (!label.starts_with(PREFIX))
        return false;
    std::string_view rest = label.substr(PREFIX.size());
    auto underscore = rest.find('_');
    if (underscore == std::string_view::npos)
        return false;
    return is_id_text(rest.substr(0, underscore), 40) && is_id_text(rest.substr(underscore + 1), 32);
}

bool is_plugin_window_label(std::string_view label)
{
    return label.starts_with("plugin-") || label == "plugins-dock" || is_widget_label(label);
}

bool allowed_for_plugin_window(std::string_view label, std::string_view name)
{
    if (!is_plugin_window_label(label))
        return true;
    return std::find(PLUGIN_WINDOW_COMMANDS.begin(), PLUGIN_WINDOW_COMMANDS.end(), name) != PLUGIN_WINDOW_COMMANDS.end();
}

shell::Handled plugin_window_guard(shell::CommandHandler const& inner, shell::CommandCall& call)
{
    if (allowed_for_plugin_window(call.label, call.name))
        return inner ? inner(call) : shell::Handled::No;
    KY_WARN("Refused {} from plugin window {}", loggable(call.name), loggable(call.label));
    call.reply.reject(fmt::format("{} isn't available to plugin windows", call.name));
    return shell::Handled::Yes;
}

}

/*
 * Stands between plugin windows and the command handler: the label decides whether the command
 * table is consulted, and a refused call is logged, rejected and reported as handled without
 * reaching the inner handler.
 */
#include "app/commands/plugin_guard.h"

#include "app/commands/command_table.h"
#include "base/text.h"
#include "logging/log.h"
#include "plugins/places/plugin_labels.h"

namespace ky::app::commands {

namespace {

// A name as the log shows it: plugin pages choose it freely, so control
// characters are escaped (no forged log lines) and a long one is cut.
std::string loggable(std::string_view name)
{
    constexpr std::size_t LONGEST = 64;
    std::string_view kept = prefix_at_char_boundary(name, LONGEST);
    std::string text;
    // The cut comes before the escaping, so the result can exceed 64 bytes: a newline becomes the
    // four characters \x0a, and 64 of them give 256 characters.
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

bool is_plugin_window_label(std::string_view label) { return plugins::is_plugin_window_label(label); }

bool allowed_for_plugin_window(std::string_view label, std::string_view name)
{
    if (!is_plugin_window_label(label))
        return true;
    auto const* row = find_command(name);
    // A name missing from the table is refused like a closed command, so a new command stays shut
    // to plugins until its row opens it.
    return row != nullptr && row->audience == Audience::AlsoPlugins;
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

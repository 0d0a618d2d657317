/*
 * Reads and rewrites the JSON object of window states. Both the query and the update parse the
 * text through read_states, which turns unusable input into an empty object, so an update over
 * unreadable text yields an object with at most the new entry.
 */
#include "plugins/host/window_states.h"

#include "config/settings.h"
#include "config/settings_keys.h"
#include "json/parse.h"

#include <nlohmann/json.hpp>

namespace ky::plugins {

namespace {

nlohmann::json read_states(std::optional<std::string> const& states)
{
    if (!states)
        return nlohmann::json::object();
    // Nesting past the program's JSON depth counts as unreadable: writing such a
    // value back would recurse once per level.
    bool too_deep = false;
    // Returning false only discards the value at hand while parsing goes on, so the flag carries
    // the verdict past the end.
    auto watch_depth = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (static_cast<std::size_t>(depth) > json::MAX_DEPTH)
            too_deep = true;
        return !too_deep;
    };
    auto parsed = nlohmann::json::parse(*states, watch_depth, /* allow_exceptions= */ false);
    // Without exceptions a syntax error gives a discarded value, which is no object either.
    if (!too_deep && parsed.is_object())
        return parsed;
    return nlohmann::json::object();
}

}

bool window_shown(std::optional<std::string> const& states, std::string_view id)
{
    auto const object = read_states(states);
    auto entry = object.find(id);
    return entry == object.end() || !entry->is_string() || entry->get_ref<std::string const&>() != "hidden";
}

bool window_shown(config::Settings const* settings, std::string_view id)
{
    return settings == nullptr || window_shown(settings->get(settings_keys::PLUGIN_WINDOWS), id);
}

std::string with_window_state(std::optional<std::string> const& states, std::string const& id, std::optional<std::string> const& state)
{
    auto object = read_states(states);
    if (state)
        object[id] = *state;
    else
        object.erase(id);
    // The default error handler would throw on invalid UTF-8.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}

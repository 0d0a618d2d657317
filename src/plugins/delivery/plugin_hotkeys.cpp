/*
 * Turns the hotkeys that plugins declare and the keys chosen for them into rows to show and
 * bindings to register, and passes a pressed hotkey on to its plugin. Choices map a plugin id to
 * hotkey ids and their key texts; read_choices and choices_text convert them from and to the JSON
 * kept in the settings. rows and bindings both ask effective_key, so the key shown is the key
 * bound. An empty key text means that the hotkey has no key.
 */
#include "plugins/delivery/plugin_hotkeys.h"

#include "base/text.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "plugins/delivery/plugin_delivery.h"
#include "plugins/host/plugin_host.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace ky::plugins::hotkeys {

namespace {

// The virtual keys of F1 and F24.
constexpr std::uint32_t VK_F1 = 0x70;
// Both ends belong to the range: 0x87 - 0x70 + 1 gives the 24 function keys.
constexpr std::uint32_t VK_F24 = 0x87;

// A name the registration can show in one line.
std::string without_control_characters(std::string_view text)
{
    // Made valid first, so that the loop below can step by whole characters and copy their bytes
    // unchanged.
    std::string const valid = to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t at = 0; at < valid.size();) {
        auto character = decode_utf8_at(valid, at);
        if (!character)
            break; // cannot happen for valid text
        char32_t const code = character->code;
        // Each control character becomes one space, however many bytes it has: "A", line feed, "B"
        // gives "A B", and U+0085, two bytes long, also gives a single space.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            out.push_back(' ');
        else
            out.append(valid, at, character->length);
        at += character->length;
    }
    return out;
}

HotkeySpec const* find_hotkey(Manifest const& manifest, std::string const& hotkey)
{
    auto found = std::ranges::find_if(manifest.hotkeys, [&](HotkeySpec const& each) { return each.id == hotkey; });
    // Points into the manifest, so it must not be kept longer than the manifest itself.
    return found == manifest.hotkeys.end() ? nullptr : &*found;
}

std::vector<Manifest const*> enabled_hotkey_plugins(PluginHost::EnabledPlugins const& enabled)
{
    std::vector<Manifest const*> manifests;
    for (auto const* plugin : enabled.plugins)
        manifests.push_back(&plugin->manifest);
    return hotkey_plugins(std::move(manifests));
}

}

Choices read_choices(std::optional<std::string> const& text)
{
    Choices choices;
    if (!text)
        return choices;
    auto const value = nlohmann::json::parse(*text, nullptr, false);
    // Also catches text that does not parse, since a discarded value is not an object. Broken
    // settings therefore read as no choices.
    if (!value.is_object())
        return choices;
    for (auto const& [plugin, keys] : value.items()) {
        if (!keys.is_object())
            continue;
        std::map<std::string, std::string> chosen;
        for (auto const& [hotkey, key] : keys.items()) {
            if (key.is_string())
                chosen.emplace(hotkey, key.get<std::string>());
        }
        // A plugin left without a usable key gets no entry, the same shape set_binding keeps when
        // it removes the last one.
        if (!chosen.empty())
            choices.emplace(plugin, std::move(chosen));
    }
    return choices;
}

std::string choices_text(Choices const& choices)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto const& [plugin, keys] : choices) {
        nlohmann::json inner = nlohmann::json::object();
        for (auto const& [hotkey, key] : keys)
            inner[hotkey] = key;
        object[plugin] = std::move(inner);
    }
    // The replace handler puts a substitute for invalid UTF-8, where the default one would throw.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> set_binding(Choices& choices, std::string const& plugin, std::string const& hotkey, std::optional<std::string> const& key)
{
    // No key at all drops the choice, so the declared default counts again. An empty key is
    // different: it is stored below as the choice to have no key. The plugin's entry goes with its
    // last hotkey.
    if (!key) {
        auto found = choices.find(plugin);
        if (found != choices.end()) {
            found->second.erase(hotkey);
            if (found->second.empty())
                choices.erase(found);
        }
        return std::nullopt;
    }
    std::string const trimmed(trim_whitespace(*key));
    // Checked before anything is written, so a refused key leaves the choices as they were. Empty
    // text skips the parser because it stands for "no key".
    if (!trimmed.empty() && !ky::hotkeys::parse_key(trimmed))
        return fmt::format("{} is not a key the meter can bind", to_valid_utf8(trimmed));
    choices[plugin][hotkey] = trimmed;
    return std::nullopt;
}

std::string declared_default(HotkeySpec const& hotkey) { return std::string(trim_whitespace(hotkey.default_key)); }

// A default needs Control, Alt or Win, or has to be a function key. Shift alone is not enough:
// Shift+A is refused, Shift+F5 and Ctrl+A pass. Virtual key 0 is no key and is refused with any
// modifiers.
bool default_may_bind(ky::hotkeys::Key key)
{
    if (key.virtual_key == 0)
        return false;
    if ((key.modifiers & (ky::hotkeys::MOD_CONTROL | ky::hotkeys::MOD_ALT | ky::hotkeys::MOD_WIN)) != 0)
        return true;
    return key.virtual_key >= VK_F1 && key.virtual_key <= VK_F24;
}

std::string effective_key(Choices const& choices, std::string const& plugin, HotkeySpec const& hotkey)
{
    if (auto keys = choices.find(plugin); keys != choices.end()) {
        // A choice is returned as it stands, even when empty, and is not held to default_may_bind:
        // a bare letter can be chosen, but not declared as a default that binds.
        if (auto key = keys->second.find(hotkey.id); key != keys->second.end())
            return key->second;
    }
    std::string fallback = declared_default(hotkey);
    auto const key = ky::hotkeys::parse_key(fallback);
    if (!key || !default_may_bind(*key))
        return {};
    return fallback;
}

std::vector<Manifest const*> hotkey_plugins(std::vector<Manifest const*> plugins)
{
    std::erase_if(plugins, [](Manifest const* manifest) { return !manifest->has_permission("hotkeys"); });
    // Sorting by id makes the order independent of the order in which the host lists its plugins.
    std::ranges::stable_sort(plugins, [](Manifest const* a, Manifest const* b) { return a->id < b->id; });
    return plugins;
}

nlohmann::json rows(std::vector<Manifest const*> const& plugins, Choices const& choices, std::string_view language)
{
    nlohmann::json out = nlohmann::json::array();
    for (auto const* manifest : plugins) {
        for (auto const& hotkey : manifest->hotkeys) {
            nlohmann::json row = nlohmann::json::object();
            row["plugin"] = manifest->id;
            row["pluginName"] = to_valid_utf8(manifest->name);
            row["id"] = hotkey.id;
            row["label"] = to_valid_utf8(hotkey.label.text(language));
            // "key" and "default" can differ without any choice made: a declared default of plain
            // "A" still shows as the default, while the key is empty because such a default may
            // not bind.
            row["key"] = to_valid_utf8(effective_key(choices, manifest->id, hotkey));
            row["default"] = to_valid_utf8(declared_default(hotkey));
            out.push_back(std::move(row));
        }
    }
    return out;
}

std::vector<Binding> bindings(std::vector<Manifest const*> const& plugins, Choices const& choices)
{
    std::vector<Binding> out;
    for (auto const* manifest : plugins) {
        for (auto const& hotkey : manifest->hotkeys) {
            auto const key = ky::hotkeys::parse_key(effective_key(choices, manifest->id, hotkey));
            // A hotkey without a usable key still gets its entry, with an empty Key, so the list
            // has one binding for each declared hotkey. The name uses the English label whatever
            // the language setting.
            out.push_back(Binding {
                .plugin = manifest->id,
                .hotkey = hotkey.id,
                .name = without_control_characters(manifest->name + ": " + hotkey.label.text("en")),
                .key = key.value_or(ky::hotkeys::Key {}),
            });
        }
    }
    return out;
}

nlohmann::json rows_of(PluginHost const& host)
{
    auto const& settings = host.settings();
    std::string const language = settings.get(settings_keys::LANGUAGE).value_or("tr");
    auto const choices = read_choices(settings.get(CHOICES_KEY));
    // Has to be a named local: the manifests handed to rows are pointers into it.
    auto const enabled = host.enabled_plugins();
    return rows(enabled_hotkey_plugins(enabled), choices, language);
}

std::vector<Binding> bindings_of(PluginHost const& host)
{
    auto const choices = read_choices(host.settings().get(CHOICES_KEY));
    auto const enabled = host.enabled_plugins();
    return bindings(enabled_hotkey_plugins(enabled), choices);
}

bool declares(PluginHost const& host, std::string const& plugin, std::string const& hotkey)
{
    auto const loaded = host.loaded();
    auto found = std::ranges::find_if(*loaded, [&](LoadedPlugin const& each) { return each.manifest.id == plugin; });
    // Looks at loaded plugins and asks for neither the permission nor that the plugin is enabled;
    // on_hotkey checks both.
    return found != loaded->end() && find_hotkey(found->manifest, hotkey) != nullptr;
}

void on_hotkey(shell::Shell& shell, PluginHost const& host, std::string const& plugin, std::string const& hotkey)
{
    bool found = false;
    {
        // The block lets go of the enabled plugins before the event is sent; only the answer
        // leaves it.
        auto const enabled = host.enabled_plugins();
        for (auto const* each : enabled.plugins) {
            // Checked at the time of the press, because the bindings were made from an earlier
            // state of the plugins.
            if (each->manifest.id == plugin && each->manifest.has_permission("hotkeys") && find_hotkey(each->manifest, hotkey) != nullptr)
                found = true;
        }
    }
    if (!found)
        return; // a key left over from before a reload or a turning-off
    KY_INFO("Hotkey: {}'s {}", plugin, hotkey);
    // Goes to the one plugin that declared the hotkey and carries only the hotkey's id, not the
    // key pressed.
    emit_to_plugin(shell, host, plugin, { { "plugin", plugin }, { "event", "hotkey" }, { "data", { { "id", hotkey } } } });
}

}

#pragma once

#include "config/settings_keys.h"
#include "platform/hotkeys.h"
#include "plugins/host/manifest.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ky::shell {
class Shell;
}

// The plugins' hotkeys as the player sees and binds them: the player's choices
// kept in dpsMeter.pluginHotkeys, the Settings rows, the bindings handed to the
// hotkey registration, and what a pressed plugin key does. All but on_hotkey are
// pure; any thread.
namespace ky::plugins {
class PluginHost;
}

namespace ky::plugins::hotkeys {

inline constexpr char const* CHOICES_KEY = settings_keys::PLUGIN_HOTKEYS;

// The player's choices: plugin id, then hotkey id, to the chosen key text; the
// empty text is "no key".
using Choices = std::map<std::string, std::map<std::string, std::string>>;

// Reads the stored choices. A missing text, or one that is not a JSON object,
// gives none; members of the wrong shape are passed over.
Choices read_choices(std::optional<std::string> const& text);

// The choices as kept: compact JSON, members in byte order.
std::string choices_text(Choices const& choices);

// Sets one choice: a key text (trimmed; the empty text is no key), or nothing to
// go back to the default, which drops the plugin's object when it empties. A key
// the meter cannot bind gives "{key} is not a key the meter can bind" and
// changes nothing.
std::optional<std::string> set_binding(Choices& choices, std::string const& plugin, std::string const& hotkey, std::optional<std::string> const& key);

// The manifest default, trimmed of white space.
std::string declared_default(HotkeySpec const& hotkey);

// Whether a default declared by a plugin may hold a key on the whole desktop:
// only with Ctrl, Alt or Win, or an F key alone. A bare letter would hear the
// player's typing in every program.
bool default_may_bind(ky::hotkeys::Key key);

// The key the hotkey uses: the player's choice when there is one (the empty
// text included), else the declared default when it may bind, else none.
std::string effective_key(Choices const& choices, std::string const& plugin, HotkeySpec const& hotkey);

// The plugins whose hotkeys are listed and bound: those of `plugins` that hold
// the permission "hotkeys", by id in byte order.
std::vector<Manifest const*> hotkey_plugins(std::vector<Manifest const*> plugins);

// One row of the Settings list, as {"plugin", "pluginName", "id", "label",
// "key", "default"}: every hotkey of every plugin, in the given plugin order and
// manifest order within, the label in `language`.
nlohmann::json rows(std::vector<Manifest const*> const& plugins, Choices const& choices, std::string_view language);

struct Binding {
    std::string plugin;
    std::string hotkey;
    std::string name; // "{plugin name}: {English label}", control characters as spaces
    ky::hotkeys::Key key; // all 0 when there is no key or it does not read

    bool operator==(Binding const&) const = default;
};

// The bindings in the order of rows().
std::vector<Binding> bindings(std::vector<Manifest const*> const& plugins, Choices const& choices);

// Reads the host: the plugins that are on and hold "hotkeys", sorted by id; the
// settings give the choices and the language ("tr" when not set).
nlohmann::json rows_of(PluginHost const& host);
std::vector<Binding> bindings_of(PluginHost const& host);

// Whether a loaded plugin `plugin` declares the hotkey `hotkey`, turned off or not.
bool declares(PluginHost const& host, std::string const& plugin, std::string const& hotkey);

// A plugin hotkey was pressed: a plugin that is on, holds "hotkeys" and still
// declares it hears "hotkey" {"id"}; anything else does nothing.
void on_hotkey(shell::Shell& shell, PluginHost const& host, std::string const& plugin, std::string const& hotkey);

}

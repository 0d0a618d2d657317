#include "plugins/host/plugin_path.h"
#include "plugins/places/plugin_labels.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever the label and the plugin a page names (split at the first NUL), the
// readings agree: a widget label is built back byte for byte, a place key is
// a plugin id or "_dock", and a call acts for a plugin id taken from the
// label, or from the page's words only when the dock shows that plugin.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace ky::plugins;
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto split = input.find('\0');
    std::string_view label = input.substr(0, split);
    std::optional<std::string_view> argument;
    if (split != std::string_view::npos)
        argument = input.substr(split + 1);

    auto widget = parse_widget_label(label);
    if (widget && (widget_label(widget->plugin, widget->name) != label || !is_plugin_id(widget->plugin) || !is_widget_name(widget->name)))
        std::abort();
    auto key = window_place_key(label);
    if (key && *key != "_dock" && (!is_plugin_id(*key) || label != "plugin-" + *key))
        std::abort();
    if (is_plugin_window_label(label) != (label == DOCK_LABEL || plugin_of_label(label).has_value()))
        std::abort();

    std::vector<std::string> const docked = { "docked" };
    auto caller = plugin_of_caller(label, argument, docked);
    if (caller) {
        bool from_label = label != DOCK_LABEL && key == *caller;
        bool from_dock = label == DOCK_LABEL && *caller == "docked";
        if (!is_plugin_id(*caller) || !(from_label || from_dock))
            std::abort();
    }
    return 0;
}

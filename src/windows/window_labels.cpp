/*
 * Sorts window labels by their text: widget labels go to the plugin label parser, other overlays
 * match fixed names or a prefix.
 */
#include "windows/window_labels.h"

#include "plugins/places/plugin_labels.h"

namespace ky::windows {

bool is_widget_label(std::string_view label) { return plugins::parse_widget_label(label).has_value(); }

bool takes_part_in_layout(std::string_view label)
{
    return label == "main" || label == "fp-pin" || label == "damage-numbers" || label == "plugins-dock" || label.starts_with("plugin-")
        || is_widget_label(label);
}

}

#pragma once

#include <string_view>

// The rules over our windows' labels that several window modules share.
namespace ky::windows {

// The labels of the meter and of the three tool windows that are one each.
inline constexpr char const* METER_LABEL = "main";
inline constexpr char const* SETTINGS_LABEL = "settings";
inline constexpr char const* DETAILS_LABEL = "details";
inline constexpr char const* HISTORY_LABEL = "history";

// A widget window's label: "pw_", a plugin id of 1 to 40 characters, "_", a
// widget name of 1 to 32 characters, both of a-z, 0-9 and "-" only.
bool is_widget_label(std::string_view label);

// The overlays that the layout editor moves and that hide while a game menu
// is open: the meter ("main"), the flight-power pin ("fp-pin"), the damage
// numbers ("damage-numbers"), the plugin dock ("plugins-dock"), every plugin
// window ("plugin-" and anything) and every widget window.
bool takes_part_in_layout(std::string_view label);

}

#include "windows/window_labels.h"

#include <algorithm>

namespace ky::windows {

namespace {

bool is_id_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_id_text(std::string_view text, std::size_t longest)
{
    return !text.empty() && text.size() <= longest && std::all_of(text.begin(), text.end(), is_id_character);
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

bool takes_part_in_layout(std::string_view label)
{
    return label == "main" || label == "fp-pin" || label == "damage-numbers" || label == "plugins-dock" || label.starts_with("plugin-")
        || is_widget_label(label);
}

}

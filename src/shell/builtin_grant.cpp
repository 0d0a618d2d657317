/*
 * Holds the tables of built-in operations and decides whether a window may call one. program_grant
 * turns the default sets into a sorted list of "plugin:<group>|<command>" keys and adds the window
 * and URL patterns. builtin_access then checks a call against that grant: first the window's
 * label, then the key, then the short list of operations the shell serves. Labels and URLs go
 * through the same matcher, pattern_matches. The tables are constant, so the functions share no
 * changing state.
 */
#include "shell/builtin_grant.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ky::shell {

namespace {

using namespace std::string_view_literals;

constexpr std::array APP_COMMANDS { "app_hide"sv, "app_show"sv, "bundle_type"sv, "default_window_icon"sv, "exit"sv,
    "fetch_data_store_identifiers"sv, "framework_version"sv, "identifier"sv, "name"sv, "register_listener"sv,
    "remove_data_store"sv, "remove_listener"sv, "set_app_theme"sv, "set_dock_visibility"sv,
    "supports_multiple_windows"sv, "version"sv };
// Commands such as "exit" and "set_app_theme" are in the full list but not here, so program_grant
// does not grant them.
constexpr std::array APP_DEFAULT { "version"sv, "name"sv, "framework_version"sv, "identifier"sv, "bundle_type"sv,
    "register_listener"sv, "remove_listener"sv, "supports_multiple_windows"sv };

constexpr std::array EVENT_COMMANDS { "emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv };
constexpr std::array EVENT_DEFAULT { "listen"sv, "unlisten"sv, "emit"sv, "emit_to"sv };

constexpr std::array IMAGE_COMMANDS { "from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv };
constexpr std::array IMAGE_DEFAULT { "new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv };

constexpr std::array MENU_COMMANDS { "append"sv, "create_default"sv, "get"sv, "insert"sv, "is_checked"sv,
    "is_enabled"sv, "items"sv, "new"sv, "popup"sv, "prepend"sv, "remove"sv, "remove_at"sv, "set_accelerator"sv,
    "set_as_app_menu"sv, "set_as_help_menu_for_nsapp"sv, "set_as_window_menu"sv, "set_as_windows_menu_for_nsapp"sv,
    "set_checked"sv, "set_enabled"sv, "set_icon"sv, "set_text"sv, "text"sv };

constexpr std::array PATH_COMMANDS { "basename"sv, "dirname"sv, "extname"sv, "is_absolute"sv, "join"sv,
    "normalize"sv, "resolve"sv, "resolve_directory"sv };

constexpr std::array RESOURCES_COMMANDS { "close"sv };

constexpr std::array TRAY_COMMANDS { "get_by_id"sv, "new"sv, "remove_by_id"sv, "set_icon"sv,
    "set_icon_as_template"sv, "set_icon_with_as_template"sv, "set_menu"sv, "set_show_menu_on_left_click"sv,
    "set_temp_dir_path"sv, "set_title"sv, "set_tooltip"sv, "set_visible"sv };

constexpr std::array WEBVIEW_COMMANDS { "clear_all_browsing_data"sv, "create_webview"sv,
    "create_webview_window"sv, "get_all_webviews"sv, "internal_toggle_devtools"sv, "print"sv, "reparent"sv,
    "set_webview_auto_resize"sv, "set_webview_background_color"sv, "set_webview_focus"sv,
    "set_webview_position"sv, "set_webview_size"sv, "set_webview_zoom"sv, "webview_close"sv, "webview_hide"sv,
    "webview_position"sv, "webview_show"sv, "webview_size"sv };
// The commands that create, close or move a webview are left out, so a call to one of them ends as
// NotGranted.
constexpr std::array WEBVIEW_DEFAULT { "get_all_webviews"sv, "webview_position"sv, "webview_size"sv,
    "internal_toggle_devtools"sv };

constexpr std::array WINDOW_COMMANDS { "activity_name"sv, "available_monitors"sv, "center"sv, "close"sv,
    "create"sv, "current_monitor"sv, "cursor_position"sv, "destroy"sv, "get_all_windows"sv, "hide"sv,
    "inner_position"sv, "inner_size"sv, "internal_toggle_maximize"sv, "is_always_on_top"sv, "is_closable"sv,
    "is_decorated"sv, "is_enabled"sv, "is_focused"sv, "is_fullscreen"sv, "is_maximizable"sv, "is_maximized"sv,
    "is_minimizable"sv, "is_minimized"sv, "is_resizable"sv, "is_visible"sv, "maximize"sv, "minimize"sv,
    "monitor_from_point"sv, "outer_position"sv, "outer_size"sv, "primary_monitor"sv, "request_user_attention"sv,
    "scale_factor"sv, "scene_identifier"sv, "set_always_on_bottom"sv, "set_always_on_top"sv,
    "set_background_color"sv, "set_badge_count"sv, "set_badge_label"sv, "set_closable"sv,
    "set_content_protected"sv, "set_cursor_grab"sv, "set_cursor_icon"sv, "set_cursor_position"sv,
    "set_cursor_visible"sv, "set_decorations"sv, "set_effects"sv, "set_enabled"sv, "set_focus"sv,
    "set_focusable"sv, "set_fullscreen"sv, "set_fullscreen_on_monitor"sv, "set_icon"sv,
    "set_ignore_cursor_events"sv, "set_max_size"sv, "set_maximizable"sv, "set_min_size"sv, "set_minimizable"sv,
    "set_overlay_icon"sv, "set_position"sv, "set_progress_bar"sv, "set_resizable"sv, "set_shadow"sv,
    "set_simple_fullscreen"sv, "set_size"sv, "set_size_constraints"sv, "set_skip_taskbar"sv, "set_theme"sv,
    "set_title"sv, "set_title_bar_style"sv, "set_visible_on_all_workspaces"sv, "show"sv, "start_dragging"sv,
    "start_resize_dragging"sv, "theme"sv, "title"sv, "toggle_maximize"sv, "unmaximize"sv, "unminimize"sv };
// "show", "close" and "set_title" are missing here and therefore not granted. A command added to
// this set reaches every window that the grant's patterns match.
constexpr std::array WINDOW_DEFAULT { "get_all_windows"sv, "scale_factor"sv, "inner_position"sv,
    "outer_position"sv, "inner_size"sv, "outer_size"sv, "is_fullscreen"sv, "is_minimized"sv, "is_maximized"sv,
    "is_focused"sv, "is_decorated"sv, "is_resizable"sv, "is_maximizable"sv, "is_minimizable"sv, "is_closable"sv,
    "is_visible"sv, "is_enabled"sv, "title"sv, "current_monitor"sv, "primary_monitor"sv, "monitor_from_point"sv,
    "available_monitors"sv, "cursor_position"sv, "theme"sv, "is_always_on_top"sv, "activity_name"sv,
    "scene_identifier"sv, "internal_toggle_maximize"sv };

// The opener's default set also holds the URL scope (allow-default-urls),
// which allows no command.
constexpr std::array OPENER_COMMANDS { "open_path"sv, "open_url"sv, "reveal_item_in_dir"sv };
// "open_path" is left out: the program's grant lets pages open addresses and reveal items, but not
// open a path.
constexpr std::array OPENER_DEFAULT { "open_url"sv, "reveal_item_in_dir"sv };

// Catalogued for completeness; no window is granted these.
constexpr std::array PROCESS_COMMANDS { "exit"sv, "restart"sv };

// The spans point at the arrays above, which live as long as the program. Where a row names the
// same array twice, the default set is the whole group, so a command added to the menu list, for
// example, is granted as well. The array size must follow the number of rows: with too few rows
// the rest would be groups with empty names.
const std::array<BuiltinGroup, 11> CATALOGUE { {
    { "path", "core:path", PATH_COMMANDS, PATH_COMMANDS },
    { "event", "core:event", EVENT_COMMANDS, EVENT_DEFAULT },
    { "window", "core:window", WINDOW_COMMANDS, WINDOW_DEFAULT },
    { "webview", "core:webview", WEBVIEW_COMMANDS, WEBVIEW_DEFAULT },
    { "app", "core:app", APP_COMMANDS, APP_DEFAULT },
    { "image", "core:image", IMAGE_COMMANDS, IMAGE_DEFAULT },
    { "resources", "core:resources", RESOURCES_COMMANDS, RESOURCES_COMMANDS },
    { "menu", "core:menu", MENU_COMMANDS, MENU_COMMANDS },
    { "tray", "core:tray", TRAY_COMMANDS, TRAY_COMMANDS },
    { "opener", "opener", OPENER_COMMANDS, OPENER_DEFAULT },
    { "process", "process", PROCESS_COMMANDS, PROCESS_COMMANDS },
} };

// program_grant cuts the group name out of these by fixed lengths, so each entry must keep the
// form "core:<group>:default".
constexpr std::array ROOT_DEFAULT { "core:path:default"sv, "core:event:default"sv, "core:window:default"sv,
    "core:webview:default"sv, "core:app:default"sv, "core:image:default"sv, "core:resources:default"sv,
    "core:menu:default"sv, "core:tray:default"sv };

// Every window label the program creates.
constexpr std::array WINDOW_PATTERNS { "damage-numbers"sv, "details"sv, "details-*"sv, "fp-pin"sv, "history"sv,
    "layout-bar"sv, "main"sv, "plugin-*"sv, "plugins-dock"sv, "pw_*"sv, "settings"sv };

// The text before the star must match byte for byte, so a scheme in capitals is outside the scope.
constexpr std::array URL_PATTERNS { "mailto:*"sv, "tel:*"sv, "http://*"sv, "https://*"sv };

// An entry here grants nothing by itself. builtin_access reads this list only after the key was
// found in the grant, so a newly served operation must be in both. The list is not sorted and is
// searched from front to back.
constexpr std::array OFFERED { "plugin:event|listen"sv, "plugin:event|unlisten"sv, "plugin:window|is_visible"sv,
    "plugin:window|title"sv, "plugin:opener|open_url"sv };

const BuiltinGroup* find_group(std::string_view name)
{
    // The search goes by the short name, "window", and not by the manifest key "core:window".
    auto found = std::find_if(CATALOGUE.begin(), CATALOGUE.end(), [&](const BuiltinGroup& group) { return group.name == name; });
    return found == CATALOGUE.end() ? nullptr : &*found;
}

// Appends the keys in the order of the set, for example "plugin:window|title". The list is
// unsorted afterwards, and program_grant sorts it once all groups are in.
void grant_default_set(std::vector<std::string>& keys, const BuiltinGroup& group)
{
    for (auto command : group.default_set)
        keys.push_back("plugin:" + std::string(group.name) + "|" + std::string(command));
}

}

std::span<const BuiltinGroup> builtin_catalogue() { return CATALOGUE; }

std::span<const std::string_view> root_default_set() { return ROOT_DEFAULT; }

// The prefix comes without its hyphen: "allow" and "open_url" give "allow-open-url". Only the
// command's underscores are changed; the prefix is copied as it is.
std::string permission_identifier(std::string_view prefix, std::string_view command)
{
    std::string identifier(prefix);
    identifier += '-';
    for (char c : command)
        identifier += c == '_' ? '-' : c;
    return identifier;
}

BuiltinGrant program_grant()
{
    BuiltinGrant grant;
    for (auto set : ROOT_DEFAULT) {
        // "core:<group>:default"
        auto group_name = set.substr(5, set.size() - 5 - 8);
        // "core:window:default" has 19 characters; without the 5 in front and the 8 behind, 6 are
        // left: "window". A name that the catalogue does not hold adds no keys.
        if (const auto* group = find_group(group_name))
            grant_default_set(grant.keys, *group);
    }
    // The opener is not part of the root set, so its defaults are added separately.
    if (const auto* opener = find_group("opener"))
        grant_default_set(grant.keys, *opener);
    // This command is in the window group's full list but not in its default set, so it has to be
    // named here.
    grant.keys.emplace_back("plugin:window|start_resize_dragging");
    // builtin_access searches the keys with a binary search, which needs them sorted. Sorting also
    // brings equal keys together, the only place where std::unique can remove them. A key added
    // later must go in above this line.
    std::sort(grant.keys.begin(), grant.keys.end());
    grant.keys.erase(std::unique(grant.keys.begin(), grant.keys.end()), grant.keys.end());
    grant.window_patterns.assign(WINDOW_PATTERNS.begin(), WINDOW_PATTERNS.end());
    grant.url_patterns.assign(URL_PATTERNS.begin(), URL_PATTERNS.end());
    return grant;
}

bool pattern_matches(std::string_view pattern, std::string_view text)
{
    // Greedy match with one remembered star: linear in practice, and never
    // exponential whatever the pattern holds.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        // The star is tested before the plain comparison, so that a "*" in the text cannot use up
        // the pattern's star as an ordinary character. It first stands for nothing: t does not
        // move.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character and matching starts again behind it. With
            // "a*bc" and "abbc", the first "b" matches, then "c" meets the second "b"; resume goes
            // from 1 to 2, p returns to 2, and "bc" matches to the end.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars. "details-*" accepts
    // "details-" this way, but not "details", where the hyphen is still unmatched.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::span<const std::string_view> offered_builtins() { return OFFERED; }

// A grant without window patterns matches no label, so every window is then refused.
bool label_granted(const BuiltinGrant& grant, std::string_view label)
{
    return std::any_of(grant.window_patterns.begin(), grant.window_patterns.end(), [&](const std::string& pattern) { return pattern_matches(pattern, label); });
}

BuiltinAccess builtin_access(const BuiltinGrant& grant, std::string_view key, std::string_view label)
{
    // The label comes first: a window outside the patterns gets NotGranted for every key, even one
    // that the shell serves.
    if (!label_granted(grant, label))
        return BuiltinAccess::NotGranted;
    // The grant's keys must be sorted, as program_grant leaves them. A key that no group knows
    // also ends here, as NotGranted.
    if (!std::binary_search(grant.keys.begin(), grant.keys.end(), key))
        return BuiltinAccess::NotGranted;
    // "plugin:window|scale_factor" is in the window defaults but not in this list, so it gives
    // NotOffered, while "plugin:window|title" passes.
    if (std::find(OFFERED.begin(), OFFERED.end(), key) == OFFERED.end())
        return BuiltinAccess::NotOffered;
    return BuiltinAccess::Offered;
}

bool url_in_scope(const BuiltinGrant& grant, std::string_view url)
{
    return std::any_of(grant.url_patterns.begin(), grant.url_patterns.end(), [&](const std::string& pattern) { return pattern_matches(pattern, url); });
}

}

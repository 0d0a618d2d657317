#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The shell's built-in page operations ("plugin:<group>|<command>") and who may
// call them. The catalogue lists every operation a shell of this kind knows, by
// group, with the group's default set; the grant is what the program's windows
// actually receive. Pure data and pure functions: any thread.
namespace ky::shell {

struct BuiltinGroup {
    // The group's name in command keys ("window") and its permission manifest's
    // key ("core:window", or the extension's own name: "opener", "process").
    std::string_view name;
    std::string_view manifest;
    std::span<const std::string_view> commands;
    // The "default" permission set: the commands it allows, in its order.
    std::span<const std::string_view> default_set;
};

// Every group in the order the root set lists its defaults, then the opener and
// process extensions.
std::span<const BuiltinGroup> builtin_catalogue();

// The root set "core": the nine core groups' default sets, in this order.
std::span<const std::string_view> root_default_set();

// A permission identifier of a group: "allow-" or "deny-" + the command with
// "_" turned into "-" ("allow-start-resize-dragging").
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The grant every window of the program gets: which built-in keys, for which
// window labels, and the opener's URL scope.
struct BuiltinGrant {
    std::vector<std::string> keys; // "plugin:event|listen", sorted
    std::vector<std::string> window_patterns; // "*" matches any run of characters
    std::vector<std::string> url_patterns; // the opener's scope, same "*" rule
};

// The root set's defaults, the opener's default set and the window group's
// start_resize_dragging, for the labels the program creates.
BuiltinGrant program_grant();

// Whether a label matches a window pattern: "*" stands for any run of
// characters (none included), every other character for itself.
bool pattern_matches(std::string_view pattern, std::string_view text);

enum class BuiltinAccess {
    // Granted and served by this shell.
    Offered,
    // Granted, but this shell serves no such operation (the pages never use it).
    NotOffered,
    // Not granted to this window, or no such operation.
    NotGranted,
};

// The keys this shell serves: listening and unlistening, the window's
// visibility and title, and opening a link. The window's label is handed to
// the page at load and needs no call.
std::span<const std::string_view> offered_builtins();

// Decides one built-in call from a window with this label.
BuiltinAccess builtin_access(const BuiltinGrant& grant, std::string_view key, std::string_view label);

// Whether any pattern of the grant matches the label: such a window gets the
// page interface, its label and events; any other window gets none of them.
bool label_granted(const BuiltinGrant& grant, std::string_view label);

// Whether the opener may take this address: inside the grant's URL scope.
// The shell's link rule applies on top of this.
bool url_in_scope(const BuiltinGrant& grant, std::string_view url);

}

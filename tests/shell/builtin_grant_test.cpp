/*
 * Checks which built-in commands a window may call and which links it may open. A grant holds
 * command keys of the form "plugin:group|command", patterns for window labels and patterns for
 * URLs. builtin_access weighs a key and a label together, and pattern_matches is the matching
 * rule, tested here by itself. The catalogue of known commands is wider than the grant, so its
 * sizes are pinned separately.
 */
#include "shell/builtin_grant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace ky::shell {
namespace {

TEST(BuiltinGrant, program_grant_holds_the_ninety_five_keys_by_group)
{
    auto grant = program_grant();
    EXPECT_EQ(grant.keys.size(), 95u);
    std::map<std::string, int> per_group;
    for (const auto& key : grant.keys) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        // Cuts the group out of the key: 7 is the length of "plugin:", and in
        // "plugin:window|title" the bar is at 13, so 6 characters are taken, "window".
        per_group[key.substr(7, key.find('|') - 7)] += 1;
    }
    // The counts add up to the 95 checked above, so a command moved from one group to another
    // fails here even though the total stays the same.
    const std::map<std::string, int> expected { { "app", 8 }, { "event", 4 }, { "image", 5 }, { "menu", 22 }, { "opener", 2 }, { "path", 8 }, { "resources", 1 }, { "tray", 12 }, { "webview", 4 }, { "window", 29 } };
    EXPECT_EQ(per_group, expected);
    // Order matters as well as content: a new key has to go in at its sorted place. The window and
    // URL patterns below are compared as lists, so their order is fixed too, although the URL
    // patterns are not sorted.
    EXPECT_TRUE(std::is_sorted(grant.keys.begin(), grant.keys.end()));
    EXPECT_EQ(grant.window_patterns, (std::vector<std::string> { "damage-numbers", "details", "details-*", "fp-pin", "history", "layout-bar", "main", "plugin-*", "plugins-dock", "pw_*", "settings" }));
    EXPECT_EQ(grant.url_patterns, (std::vector<std::string> { "mailto:*", "tel:*", "http://*", "https://*" }));
}

TEST(BuiltinGrant, catalogue_sizes_and_defaults_stay_inside_their_group)
{
    // Sizes of the whole catalogue, not of the grant: window lists 79 commands of which 29 are
    // granted, and process lists 2 of which none is.
    const std::map<std::string, std::size_t> sizes { { "app", 16 }, { "event", 4 }, { "image", 5 }, { "menu", 22 }, { "path", 8 }, { "resources", 1 }, { "tray", 12 }, { "webview", 18 }, { "window", 79 }, { "opener", 3 }, { "process", 2 } };
    ASSERT_EQ(builtin_catalogue().size(), sizes.size());
    for (const auto& group : builtin_catalogue()) {
        SCOPED_TRACE(std::string(group.name));
        // A group name missing from the map makes at() throw, which fails the test; together with
        // the equal group counts this catches a renamed group.
        EXPECT_EQ(group.commands.size(), sizes.at(std::string(group.name)));
        // A set drops duplicates, so it is smaller than the list if a command appears twice. It
        // also serves to check that the defaults name commands of their own group.
        std::set<std::string_view> commands(group.commands.begin(), group.commands.end());
        EXPECT_EQ(commands.size(), group.commands.size()) << "a command is listed twice";
        for (auto command : group.default_set)
            EXPECT_TRUE(commands.contains(command)) << command;
    }
    EXPECT_EQ(root_default_set().size(), 9u);
    EXPECT_EQ(root_default_set().front(), "core:path:default");
    EXPECT_EQ(root_default_set().back(), "core:tray:default");
    // Identifiers join the verb and the command with a hyphen and turn underscores into hyphens,
    // so set_size becomes "deny-set-size".
    EXPECT_EQ(permission_identifier("allow", "start_resize_dragging"), "allow-start-resize-dragging");
    EXPECT_EQ(permission_identifier("deny", "set_size"), "deny-set-size");
}

TEST(BuiltinGrant, decides_each_call_by_key_and_label)
{
    struct Case {
        const char* name;
        const char* key;
        const char* label;
        BuiltinAccess expected;
    };
    // NotGranted means that the key or the label is outside the grant; NotOffered means that both
    // are inside it but the shell does not serve the command. "details-17" gets in through
    // "details-*", while "detailsX" fails both that pattern, for want of the hyphen, and the exact
    // "details". "plugins-dock" needs its own entry because "plugin-*" expects a hyphen where it
    // has an "s".
    const Case cases[] = {
        { "listen from the meter", "plugin:event|listen", "main", BuiltinAccess::Offered },
        { "unlisten from a fight's details", "plugin:event|unlisten", "details-17", BuiltinAccess::Offered },
        { "visibility from a widget", "plugin:window|is_visible", "pw_timer_clock", BuiltinAccess::Offered },
        { "title from a plugin window", "plugin:window|title", "plugin-timer", BuiltinAccess::Offered },
        { "link from the dock", "plugin:opener|open_url", "plugins-dock", BuiltinAccess::Offered },
        { "granted but not served: emit", "plugin:event|emit", "main", BuiltinAccess::NotOffered },
        { "granted but not served: resize drag", "plugin:window|start_resize_dragging", "settings", BuiltinAccess::NotOffered },
        { "granted but not served: tray", "plugin:tray|new", "main", BuiltinAccess::NotOffered },
        { "set_size is never granted", "plugin:window|set_size", "main", BuiltinAccess::NotGranted },
        { "show is never granted", "plugin:window|show", "settings", BuiltinAccess::NotGranted },
        { "process exit is never granted", "plugin:process|exit", "main", BuiltinAccess::NotGranted },
        { "open_path is never granted", "plugin:opener|open_path", "main", BuiltinAccess::NotGranted },
        { "unknown key", "plugin:window|explode", "main", BuiltinAccess::NotGranted },
        { "a label outside the list", "plugin:event|listen", "about", BuiltinAccess::NotGranted },
        { "a prefix of a label is not the label", "plugin:event|listen", "mai", BuiltinAccess::NotGranted },
        { "the bare details pattern is not details-", "plugin:event|listen", "detailsX", BuiltinAccess::NotGranted },
        { "empty label", "plugin:event|listen", "", BuiltinAccess::NotGranted },
    };
    auto grant = program_grant();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(builtin_access(grant, c.key, c.label), c.expected);
    }
}

TEST(BuiltinGrant, patterns_match_whole_texts_with_star_as_any_run)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool expected;
    };
    // A star may stand for nothing, so "details-*" takes "details-" but not "details". Text
    // without a star must match from end to end, so "pw_*" refuses "xpw_a". The last case has many
    // stars and no "b" to find: a matcher that tried every split of the run would take very long,
    // so it guards the running time as well as the answer.
    const Case cases[] = {
        { "main", "main", true },
        { "main", "main2", false },
        { "details-*", "details-", true },
        { "details-*", "details-abc-1", true },
        { "details-*", "details", false },
        { "pw_*", "pw_a_b", true },
        { "pw_*", "xpw_a", false },
        { "a*b*c", "aXbYc", true },
        { "a*b*c", "aXbY", false },
        { "*", "", true },
        { "", "", true },
        { "", "a", false },
        { "a**", "a", true },
        { "*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(pattern_matches(c.pattern, c.text), c.expected);
    }
}

TEST(BuiltinGrant, opener_scope_admits_web_mail_and_phone_links_only)
{
    struct Case {
        const char* url;
        bool expected;
    };
    const Case cases[] = {
        { "https://example.com/", true },
        { "http://example.com/a?b", true },
        { "mailto:someone@example.com", true },
        { "tel:+123", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ky://localhost/index.html", false },
        { "https:/x", false },
        { "", false },
    };
    auto grant = program_grant();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(url_in_scope(grant, c.url), c.expected);
    }
}

}
}

#pragma once

#include <string>
#include <string_view>

namespace ky::plugins {

// What one request path of the `kyplugin` scheme asks for, judged on the path
// alone (no folder is looked at).
struct PluginPath {
    enum class Kind {
        // The plugin interface script.
        InterfaceScript,
        // A file of the plugin `id`, at `relative` beneath its folder.
        PluginFile,
        // Nothing that can be served: answered "not found".
        Refused,
    };

    Kind kind { Kind::Refused };
    // The first segment of the decoded path, whatever it holds; the page's
    // policy names its folder when it is a well-formed plugin id.
    std::string candidate_id;
    // Set for a plugin file only.
    std::string id;
    std::string relative;
};

// Reads a request path (the address's path, without query or fragment): every
// leading '/' is dropped, the rest percent-decoded once (a '%' without two hex
// digits after it stays itself) and invalid UTF-8 replaced by U+FFFD. The first
// segment names the plugin and the rest the file. A file path holding a ".."
// segment (also one that stays inside, as in "sub/../index.html"), a NUL byte,
// an empty remainder or a remainder that is itself absolute is refused, so the
// folder read never sees one. Pure; any thread.
PluginPath resolve_plugin_path(std::string_view path);

// A plugin id: 1 to 40 of "a" to "z", "0" to "9" and "-".
bool is_plugin_id(std::string_view text);

}

#pragma once

#include "shell/scheme.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::plugins {

// The folder a loaded plugin is served from, by its id (matched exactly), or
// none when no such plugin is loaded or the plugin host does not exist yet.
// Called once per request, on the pool; it must not block for long.
using FolderLookup = std::function<std::optional<std::filesystem::path>(std::string_view id)>;

// The content-security policy of one answer: a page may load scripts only from
// the interface script and, when `candidate_id` is a plugin id, that plugin's
// own folder; styles, images and fonts from the same places (styles also
// inline, images and fonts also data:); no connection, frame, base or form.
std::string content_security_policy(std::string_view candidate_id);

// The Content-Type of a served file by the extension of its name (the text
// after the last dot; a name whose only dot leads has none), compared as
// written: "PNG" is no "png".
std::string_view media_type(std::string_view file_name);

// One answer: the status, the Content-Type the shell sends first, then the
// policy and "X-Content-Type-Options: nosniff" in this order, and the body.
shell::SchemeResponse file_response(int status, std::string_view content_type, std::string policy, std::vector<std::uint8_t> body);

// The "not found" answer for the request path `path`: status 404,
// "text/plain", an empty body and the policy that path earns.
shell::SchemeResponse not_found_response(std::string_view path);

// Answers one request of the `kyplugin` scheme by its path alone (no query):
// the interface script at /_sdk/ky.js; a loaded plugin's file at
// /<id>/<relative path>, read beneath the folder `folders` names for it. Every
// refusal and every file-system failure is the same 404, so a page cannot tell
// a missing plugin from a path outside its folder or an unreadable file.
// Logs nothing. Blocks on the disk: call it on the pool. Any thread.
shell::SchemeResponse serve_plugin_file(std::string_view path, FolderLookup const& folders);

// The plugin interface script as served: UTF-8 with CR LF line ends.
std::string_view interface_script();

}

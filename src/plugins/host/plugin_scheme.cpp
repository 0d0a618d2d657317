/*
 * Answers requests for plugin files with a full response. serve_plugin_file resolves the path,
 * fixes the policy, then looks up the folder, opens it and reads the file; whichever step fails,
 * the answer is the same 404 with an empty body. All responses pass through file_response, which
 * adds the policy and the header that stops browsers from guessing a type.
 */
#include "plugins/host/plugin_scheme.h"

#include "plugins/host/folder_files.h"
#include "plugins/host/plugin_path.h"
#include "shell/types.h"

#include <fmt/format.h>

namespace ky::plugins {

namespace {

constexpr std::string_view SCRIPT_TYPE = "text/javascript; charset=utf-8";
constexpr std::string_view NOT_FOUND_TYPE = "text/plain";

struct MediaType {
    std::string_view extension;
    std::string_view content_type;
};

// Extensions are matched exactly, without their dot and in lower case, so "icon.PNG" is sent as
// OTHER_TYPE.
constexpr MediaType MEDIA_TYPES[] = {
    { "js", SCRIPT_TYPE },
    { "css", "text/css; charset=utf-8" },
    { "html", "text/html; charset=utf-8" },
    { "json", "application/json" },
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "webp", "image/webp" },
    { "svg", "image/svg+xml" },
    { "woff2", "font/woff2" },
};

constexpr std::string_view OTHER_TYPE = "application/octet-stream";

// Cuts the folders off before media_type looks for a dot; otherwise the dot in "v1.2/readme" would
// be taken for the start of an extension.
std::string_view file_name_of(std::string_view relative)
{
    std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

}

std::string content_security_policy(std::string_view candidate_id)
{
    std::string_view origin = shell::PLUGIN_ORIGIN;
    std::string sources = fmt::format("'self' {}/_sdk/ky.js", origin);
    // The id goes into the header only when well formed, as a blank or semicolon in it would end
    // the source or the directive. The trailing slash makes the source cover everything beneath
    // the plugin's folder.
    if (is_plugin_id(candidate_id))
        sources += fmt::format(" {}/{}/", origin, candidate_id);
    // The run of ten blanks before "font-src" belongs to the header value.
    return fmt::format("default-src 'none'; script-src {0}; style-src {0} 'unsafe-inline'; img-src {0} data:;          "
                       "font-src {0} data:; connect-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'",
        sources);
}

std::string_view media_type(std::string_view file_name)
{
    std::size_t dot = file_name.rfind('.');
    // A leading dot alone, as in ".json", marks no extension. Since the last dot counts,
    // "app.min.js" is matched as "js".
    if (dot == std::string_view::npos || dot == 0)
        return OTHER_TYPE;
    std::string_view extension = file_name.substr(dot + 1);
    for (auto const& row : MEDIA_TYPES) {
        if (row.extension == extension)
            return row.content_type;
    }
    return OTHER_TYPE;
}

shell::SchemeResponse file_response(int status, std::string_view content_type, std::string policy, std::vector<std::uint8_t> body)
{
    shell::SchemeResponse response;
    response.status = status;
    response.content_type = std::string(content_type);
    response.headers.emplace_back("Content-Security-Policy", std::move(policy));
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.body = std::move(body);
    return response;
}

// Resolves the path again just for its first segment, so this answer carries the same policy as
// one from serve_plugin_file.
shell::SchemeResponse not_found_response(std::string_view path)
{
    return file_response(404, NOT_FOUND_TYPE, content_security_policy(resolve_plugin_path(path).candidate_id), {});
}

shell::SchemeResponse serve_plugin_file(std::string_view path, FolderLookup const& folders)
{
    PluginPath request = resolve_plugin_path(path);
    // The policy is decided before anything else, so every answer carries it.
    std::string policy = content_security_policy(request.candidate_id);
    // Moves `policy` away, so it may be called once at most; each use below returns at once.
    auto not_found = [&] { return file_response(404, NOT_FOUND_TYPE, std::move(policy), {}); };

    // The script comes from the program and not from a folder, so it is served even when `folders`
    // is empty.
    if (request.kind == PluginPath::Kind::InterfaceScript) {
        std::string_view script = interface_script();
        return file_response(200, SCRIPT_TYPE, std::move(policy), std::vector<std::uint8_t>(script.begin(), script.end()));
    }
    // An empty `folders` is answered here and never called.
    if (request.kind != PluginPath::Kind::PluginFile || !folders)
        return not_found();
    auto folder = folders(request.id);
    if (!folder)
        return not_found();
    auto files = FolderFiles::open(*folder);
    if (!files)
        return not_found();
    auto bytes = files->read(request.relative, SERVED_FILE_CAP);
    if (!bytes)
        return not_found();
    return file_response(200, media_type(file_name_of(request.relative)), std::move(policy), std::move(*bytes));
}

}

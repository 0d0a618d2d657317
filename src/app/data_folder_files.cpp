/*
 * Serves translation files from the data folder to the pages. A request is handed to the worker
 * pool, its path is decoded and vetted as text, and the file found is then resolved on disk and
 * checked again, since a link can lead elsewhere even when the text looks harmless. Each refusal
 * gives the same 404.
 */
#include "app/data_folder_files.h"

#include "app/app_state.h"
#include "shell/assets.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace ky::app {

namespace {

// Far above any language file; a larger file is no translation.
constexpr std::uintmax_t LARGEST_FILE = 64ull * 1024 * 1024;

// The nosniff header tells the browser to keep to the declared content type; served files carry it
// too.
shell::SchemeResponse missing()
{
    std::string_view const text = "asset not found";
    return { .status = 404,
        .content_type = "text/plain",
        .headers = { { "X-Content-Type-Options", "nosniff" } },
        .body = std::vector<std::uint8_t>(text.begin(), text.end()) };
}

// The comparison is case-sensitive, so "en.JSON" is sent as plain bytes.
std::string content_type_of(std::filesystem::path const& file)
{
    if (file.extension() == ".json")
        return "application/json";
    return "application/octet-stream";
}

// The relative path a request names, or none when it may not be served.
std::optional<std::filesystem::path> relative_path(std::string_view request_path)
{
    // The query is cut off before decoding, so an encoded question mark stays part of the name:
    // "/i18n/a%3Fb.json?v=2" becomes "/i18n/a?b.json".
    std::string const decoded = shell::percent_decode(request_path.substr(0, request_path.find_first_of("?#")));
    if (!decoded.starts_with(DATA_FOLDER_PREFIX) || decoded.find('\0') != std::string::npos)
        return std::nullopt;
    // The leading slash has to go, because joining a rooted path to the data folder would discard
    // the folder.
    std::filesystem::path relative(decoded.substr(1));
    if (relative.has_root_path())
        return std::nullopt;
    // Compared part by part, so a name such as "a..b.json" is still allowed.
    for (auto const& part : relative) {
        if (part == "..")
            return std::nullopt;
    }
    return relative;
}

// Whether `inner` lies inside `outer`, both canonical.
bool lies_inside(std::filesystem::path const& inner, std::filesystem::path const& outer)
{
    // Compares whole path parts, not characters: "/d/i18n/en.json" lies inside "/d/i18n", but
    // "/d/i18n2/en.json" does not. The folder itself does not count, as nothing of `inner` is left
    // over.
    auto const [outer_end, inner_at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end() && inner_at != inner.end();
}

}

shell::SchemeResponse data_folder_file(std::optional<std::filesystem::path> const& folder, std::string_view request_path)
{
    auto const relative = relative_path(request_path);
    if (!folder || !relative)
        return missing();
    std::error_code error;
    auto const root = std::filesystem::canonical(*folder / "i18n", error);
    if (error)
        return missing();
    // Resolved through every link: the file must still lie inside i18n/.
    auto const file = std::filesystem::canonical(*folder / *relative, error);
    if (error || !lies_inside(file, root) || !std::filesystem::is_regular_file(file, error))
        return missing();
    // Checked before reading, because the whole body is held in memory.
    auto const size = std::filesystem::file_size(file, error);
    if (error || size > LARGEST_FILE)
        return missing();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return missing();
    std::vector<std::uint8_t> body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return missing();
    return { .status = 200, .content_type = content_type_of(file), .headers = { { "X-Content-Type-Options", "nosniff" } }, .body = std::move(body) };
}

void serve_data_folder_file(AppHandle app, shell::SchemeRequest request, shell::SchemeResponder responder)
{
    auto shared_responder = std::make_shared<shell::SchemeResponder>(std::move(responder));
    // The job owns the path and shares the responder, so it can run after this function has
    // returned. Without an application state there is no folder, and the answer is the 404.
    app.pool.spawn([app, path = std::move(request.path), shared_responder] {
        auto const state = app.state();
        shared_responder->respond(data_folder_file(state ? state->data_dir : std::nullopt, path));
    });
}

}

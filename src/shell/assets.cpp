/*
 * Finds files in an asset table by path and builds the text of the content security policy header.
 * resolve_asset cleans a request path and tries several stored names in turn, while find_asset
 * takes its path as given; both end in find_exact, whose result points into the store's own table
 * and is not a copy.
 */
#include "shell/assets.h"

#include "base/parse_integer.h"

#include <algorithm>
#include <cstdint>

namespace ky::shell {

namespace {

const Asset* find_exact(const AssetStore& store, std::string_view path)
{
    auto found = std::find_if(store.assets.begin(), store.assets.end(), [&](const Asset& asset) { return asset.path == path; });
    return found == store.assets.end() ? nullptr : &*found;
}

}

const Asset* find_asset(const AssetStore& store, std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        return find_exact(store, path);
    return find_exact(store, "/" + std::string(path));
}

std::string percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound keeps both digits inside the text: for "%41" at i = 0, 0 + 2 < 3 holds, while
        // "%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            if (auto byte = parse_integer<std::uint8_t>(text.substr(i + 1, 2), 16)) {
                decoded.push_back(static_cast<char>(*byte));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

const Asset* resolve_asset(const AssetStore& store, std::string_view request_path)
{
    // The query is cut off before decoding, so an escaped "%3F" stays part of the file name.
    auto cut = request_path.find_first_of("?#");
    std::string path = percent_decode(request_path.substr(0, cut));
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');

    if (auto* asset = find_exact(store, path))
        return asset;
    if (auto* asset = find_exact(store, path + ".html"))
        return asset;
    // "/docs" and "/docs/" both become "/docs/index.html". The slash inserted above means back()
    // has a character to read.
    std::string folder = path.back() == '/' ? path + "index.html" : path + "/index.html";
    if (auto* asset = find_exact(store, folder))
        return asset;
    return find_exact(store, "/index.html");
}

std::string content_security_policy_header(const ContentSecurityPolicy& policy, std::span<const std::string_view> script_hashes)
{
    std::string header;
    for (const auto& [directive, sources] : policy) {
        if (!header.empty())
            header += "; ";
        header += directive;
        header += ' ';
        header += sources;
        if (directive == "script-src") {
            for (auto hash : script_hashes) {
                header += ' ';
                header += hash;
            }
        }
    }
    return header;
}

}

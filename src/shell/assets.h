#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ky::shell {

// One file carried inside the executable; the build generates the table.
struct Asset {
    std::string_view path; // from the root, with its leading "/": "/index.html"
    std::span<const std::uint8_t> bytes;
    std::string_view content_type;
};

// The embedded files and the CSP hash sources of their scripts ("'sha256-…'"),
// both computed at build time, with the inline event-handler texts the pages
// may carry and their hash sources, in the same order.
struct AssetStore {
    std::span<const Asset> assets;
    std::span<const std::string_view> script_hashes;
    std::span<const std::string_view> handler_texts {};
    std::span<const std::string_view> handler_hashes {};
};

// The asset a request path names, or null. The path is percent-decoded first;
// a path that is not stored is tried with ".html" and "/index.html" appended,
// and else answered with "/index.html" itself, so a page that asks for a
// missing file gets the main page as the pages expect.
const Asset* resolve_asset(const AssetStore& store, std::string_view request_path);

// The asset stored under exactly this path ("i18n/ui/en.json" or with its
// leading "/"), or null: no decoding, no query, no fallback. The core reads
// its files this way, so a missing language file is missing, never the page.
const Asset* find_asset(const AssetStore& store, std::string_view path);

// Decodes %XX escapes; a "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text);

// A content-security policy: directives in order, each with its source list.
using ContentSecurityPolicy = std::vector<std::pair<std::string, std::string>>;

// The header value: "directive sources" joined by "; ", with the script hash
// sources appended to script-src. An empty policy gives an empty text.
std::string content_security_policy_header(const ContentSecurityPolicy& policy, std::span<const std::string_view> script_hashes);

}

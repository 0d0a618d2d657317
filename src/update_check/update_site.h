#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ky::update_check {

// The manifest's two files on the update site and the most of each a check reads.
inline constexpr std::string_view MANIFEST_FILE = "latest.json";
inline constexpr std::string_view SIGNATURE_FILE = "latest.json.sig";
inline constexpr std::size_t MANIFEST_CAP = 65'536;
inline constexpr std::size_t SIGNATURE_CAP = 1'024;

// Where this build looks for updates and the key their manifest must be signed
// with. The publisher sets both when building (the private key stays with them);
// a build without them does not update itself. A value; any thread.
struct UpdateSite {
    std::string base; // the https origin and a single "/"; empty: no site
    std::string key_hex; // the Ed25519 public key as 64 hex digits; empty: no key

    // True when the build has both a site and a key.
    bool configured() const { return !base.empty() && !key_hex.empty(); }
};

// The site and key this program was built with (empty without them).
UpdateSite built_update_site();

// The address of `file` on the site with the query that defeats caches:
// "{base}{file}?t={seconds}".
std::string file_address(UpdateSite const& site, std::string_view file, std::uint64_t unix_seconds);

}

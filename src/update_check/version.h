#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Release versions as the update manifest and the running program write them.
// Pure; any thread.
namespace ky::update_check {

struct Version {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    bool pre_release { false };

    bool operator==(Version const&) const = default;
};

// The text without its leading "v" and "V" characters ("vv1.2.0" gives "1.2.0");
// nothing else changes, white space included.
std::string_view without_v_prefix(std::string_view text);

// The version in `text`: trimmed of white space, leading "v"/"V" removed; a "-"
// cuts the text and marks a pre-release (even with nothing after it); the rest is
// one to three parts split at ".", each an optional "+" and decimal digits that fit
// 64 bits. Missing parts are 0 ("2.5" is 2.5.0). Nothing when the text is no
// version (empty parts, a fourth part, any other character, an overflow).
std::optional<Version> parse_version(std::string_view text);

// True when `latest` is a newer release than `running`: the greater triple, or the
// same triple when only the running one is a pre-release. False when either text is
// no version.
bool is_newer(std::string_view latest, std::string_view running);

}

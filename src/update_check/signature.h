#pragma once

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The signature of the update manifest: a raw Ed25519 signature of the manifest's
// bytes exactly as served, published as 128 hex digits beside it. Pure; any thread.
namespace ky::update_check {

// The signature file's bytes as signature text: read as UTF-8 (a malformed
// sequence becomes U+FFFD, which is no hex digit) and trimmed of white space at
// both ends, so a trailing line break is harmless.
std::string signature_text(std::span<const std::uint8_t> file);

// Checks `signature_hex` over `manifest` with the public key `key_hex` (64 hex
// digits, either case), stopping at the first failure:
//   the key is not 32 bytes of hex       "this build has no update key"
//   the key is no point of the curve     "the update key is not valid"
//   the signature is not 64 bytes of hex "the update manifest's signature is malformed"
//   the signature does not verify        "the update manifest's signature does not match: not updating from it"
// Verification is strict: a non-canonical S, a small-order R and a small-order
// key all fail at the last step.
Result<void> verify_manifest_signature(std::string_view key_hex, std::span<const std::uint8_t> manifest, std::string_view signature_hex);

}

#include "update_check/signature.h"

#include "base/hex.h"
#include "base/text.h"

#include <array>
#include <sodium.h>

namespace ky::update_check {

namespace {

// The Ed25519 base point in its 32-byte encoding (y = 4/5, x positive).
constexpr std::array<unsigned char, crypto_core_ed25519_BYTES> BASE_POINT {
    0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66
};

// True when the key decodes to a point on the curve. Adding the base point makes
// libsodium decode the key and nothing more; its point check would also refuse
// small-order points, which belong to the verification's own refusal.
bool decodes_to_point(std::span<const std::uint8_t> key)
{
    std::array<unsigned char, crypto_core_ed25519_BYTES> sum {};
    return crypto_core_ed25519_add(sum.data(), key.data(), BASE_POINT.data()) == 0;
}

}

std::string signature_text(std::span<const std::uint8_t> file)
{
    auto text = to_valid_utf8(std::string_view(reinterpret_cast<char const*>(file.data()), file.size()));
    return std::string(trim_whitespace(text));
}

Result<void> verify_manifest_signature(std::string_view key_hex, std::span<const std::uint8_t> manifest, std::string_view signature_hex)
{
    auto key = decode_hex(key_hex);
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES)
        return Error("this build has no update key");
    if (!decodes_to_point(*key))
        return Error("the update key is not valid");
    auto signature = decode_hex(signature_hex);
    if (!signature || signature->size() != crypto_sign_BYTES)
        return Error("the update manifest's signature is malformed");
    if (sodium_init() < 0 || crypto_sign_verify_detached(signature->data(), manifest.data(), manifest.size(), key->data()) != 0)
        return Error("the update manifest's signature does not match: not updating from it");
    return {};
}

}

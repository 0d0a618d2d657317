#include "update_check/signature.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

// A real key (RFC 8032's first vector), so that every input reaches the signature's
// own checks.
constexpr char const KEY[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

}

// Any bytes as latest.json.sig over a fixed manifest: the text and the check never
// crash, and none of it verifies (the key's secret signed no such manifest).
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static constexpr std::uint8_t MANIFEST[] = { '{', '}' };
    auto text = ky::update_check::signature_text(std::span<const std::uint8_t>(data, size));
    auto verified = ky::update_check::verify_manifest_signature(KEY, MANIFEST, text);
    if (verified)
        std::abort();
    // The input as a key too: only the four texts ever come back.
    auto as_key = ky::update_check::verify_manifest_signature(text, MANIFEST, std::string(128, '0'));
    if (as_key)
        std::abort();
    return 0;
}

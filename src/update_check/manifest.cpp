/*
 * Views the bytes as text without copying them, has the JSON reader fill a Manifest, and puts a
 * prefix before the reader's error.
 */
#include "update_check/manifest.h"

#include "json/json.h"

#include <fmt/format.h>
#include <string_view>

namespace ky::update_check {

Result<Manifest> read_manifest(std::span<const std::uint8_t> bytes)
{
    std::string_view text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    auto manifest = json::read_text<Manifest>(text);
    if (!manifest)
        return Error(fmt::format("update manifest: {}", manifest.error().message()));
    return std::move(*manifest);
}

}

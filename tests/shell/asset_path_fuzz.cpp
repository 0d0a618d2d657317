// Request paths of the asset scheme come from pages.
#include "shell/assets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::array<std::uint8_t, 1> BYTE { 'x' };
const std::array<ky::shell::Asset, 3> ASSETS { {
    { "/index.html", BYTE, "text/html; charset=utf-8" },
    { "/src/js/core.js", BYTE, "text/javascript; charset=utf-8" },
    { "/docs/index.html", BYTE, "text/html; charset=utf-8" },
} };

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view path(reinterpret_cast<const char*>(data), size);
    const ky::shell::Asset* asset = ky::shell::resolve_asset(ky::shell::AssetStore { ASSETS, {} }, path);
    // With a main page in the store every path is answered, and only from the store.
    if (!asset || asset < ASSETS.data() || asset >= ASSETS.data() + ASSETS.size())
        __builtin_trap();
    return 0;
}

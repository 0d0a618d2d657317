#include "plugins/host/hotkeys.h"
#include "plugins/host/manifest.h"

#include "base/text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever the text of manifest.json, reading it gives a manifest or an error
// that ends with its position, the hotkey checks give an answer, and the hello
// built from a manifest is JSON the pages can parse.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto manifest = ky::plugins::read_manifest(text);
    if (!manifest) {
        auto const& message = manifest.error().message();
        if (message.find(" at line ") == std::string::npos || !ky::is_valid_utf8(message))
            std::abort();
        return 0;
    }
    (void)ky::plugins::hotkeys::validate(manifest->hotkeys, manifest->permissions);
    auto hello = ky::plugins::hello_json(*manifest).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    if (nlohmann::json::parse(hello, nullptr, false).is_discarded())
        std::abort();
    for (auto const& hotkey : manifest->hotkeys)
        (void)hotkey.label.text("en");
    return 0;
}

#include "plugins/delivery/plugin_hotkeys.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Whatever the stored choices hold: reading them never fails, their kept form
// reads back to the same choices, and every binding made from them has a key
// that reads or none at all.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace ky::plugins;
    std::string const text(reinterpret_cast<char const*>(data), size);
    auto choices = hotkeys::read_choices(text);
    auto const kept = hotkeys::choices_text(choices);
    if (hotkeys::choices_text(hotkeys::read_choices(kept)) != kept)
        std::abort();

    Manifest manifest;
    manifest.id = "timer";
    manifest.name = "Timer";
    manifest.permissions = { "hotkeys" };
    manifest.hotkeys = { HotkeySpec { "go", Label { std::string("Go") }, "W" }, HotkeySpec { "stop", Label { std::string("Stop") }, "Ctrl+S" } };
    if (!choices.empty())
        manifest.id = choices.begin()->first;
    for (auto const& binding : hotkeys::bindings({ &manifest }, choices)) {
        if (binding.key.virtual_key == 0 && binding.key.modifiers != 0)
            std::abort();
        for (char c : binding.name) {
            if (static_cast<unsigned char>(c) < 0x20)
                std::abort();
        }
    }

    // The whole text as a key the player chooses: refused, or kept as it reads.
    auto const before = hotkeys::choices_text(choices);
    if (auto fault = hotkeys::set_binding(choices, "timer", "go", text)) {
        if (hotkeys::choices_text(choices) != before)
            std::abort();
    } else {
        auto const key = choices["timer"]["go"];
        if (!key.empty() && !ky::hotkeys::parse_key(key))
            std::abort();
    }
    return 0;
}

#include "platform/hotkeys.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The modifiers of a mask as the page writes them in front of a key.
std::string modifiers_text(std::uint32_t modifiers)
{
    std::string text;
    if (modifiers & ky::hotkeys::MOD_CONTROL)
        text += "Ctrl+";
    if (modifiers & ky::hotkeys::MOD_ALT)
        text += "Alt+";
    if (modifiers & ky::hotkeys::MOD_SHIFT)
        text += "Shift+";
    if (modifiers & ky::hotkeys::MOD_WIN)
        text += "Win+";
    return text;
}

}

// Any bytes as a key text: the reader never crashes, a key it reads has only the
// four modifier bits and a key the page can name, and putting the same
// modifiers in another order in front of the text changes nothing.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto key = ky::hotkeys::parse_key(text);
    if (!key)
        return 0;
    if (key->modifiers > 0xF || key->virtual_key == 0 || key->virtual_key > 0xDE)
        std::abort();
    auto again = ky::hotkeys::parse_key(modifiers_text(key->modifiers) + std::string(text));
    if (!again || *again != *key)
        std::abort();
    return 0;
}

#include "plugins/delivery/plugin_theme.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever text is kept, reading it gives either nothing or a theme of three
// lower-case colours that reads back to itself from its own kept form.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace ky::plugins;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto theme = read_theme_text(text);
    if (!theme)
        return 0;
    for (auto const* colour : { &theme->bg, &theme->panel, &theme->accent }) {
        if (colour->size() != 7 || colour->front() != '#')
            std::abort();
        for (char c : colour->substr(1)) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                std::abort();
        }
    }
    if (read_theme_text(theme_text(*theme)) != theme)
        std::abort();
    return 0;
}

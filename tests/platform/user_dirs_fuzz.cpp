#include "platform/screenshot.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any bytes as the user-dirs file: the answer never crashes, is always a
// folder, and stays under home unless the file names an absolute folder.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    std::filesystem::path const home = "/home/ann";
    auto folder = ky::screenshot::pictures_folder(home, text);
    if (!folder || !folder->is_absolute() || folder->lexically_normal() == home || folder->lexically_normal() == home / "")
        std::abort();
    return 0;
}

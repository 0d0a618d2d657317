#include "shell/types.h"

#include <fmt/format.h>

namespace ky::shell {

std::string asset_url(std::string_view path)
{
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return fmt::format("{}/{}", ASSET_ORIGIN, path);
}

}

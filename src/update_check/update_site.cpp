#include "update_check/update_site.h"

#include <fmt/format.h>

// The build system defines both (empty when the publisher set none).
#ifndef KY_UPDATE_SITE_BASE
#define KY_UPDATE_SITE_BASE ""
#endif
#ifndef KY_UPDATE_KEY_HEX
#define KY_UPDATE_KEY_HEX ""
#endif

namespace ky::update_check {

UpdateSite built_update_site() { return UpdateSite { KY_UPDATE_SITE_BASE, KY_UPDATE_KEY_HEX }; }

std::string file_address(UpdateSite const& site, std::string_view file, std::uint64_t unix_seconds)
{
    return fmt::format("{}{}?t={}", site.base, file, unix_seconds);
}

}

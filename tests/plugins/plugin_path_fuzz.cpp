#include "plugins/host/plugin_path.h"
#include "plugins/host/plugin_scheme.h"

#include "base/text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever the request path, a file the resolver lets through is a relative
// name of a plugin id's folder with no way up, no NUL and nothing absolute, and
// the policy names a folder only for a plugin id.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view path(reinterpret_cast<char const*>(data), size);
    auto resolved = ky::plugins::resolve_plugin_path(path);
    std::string policy = ky::plugins::content_security_policy(resolved.candidate_id);
    bool names_folder = policy.find("kyplugin://localhost/_sdk/ky.js kyplugin://localhost/") != std::string::npos;
    if (names_folder != ky::plugins::is_plugin_id(resolved.candidate_id))
        std::abort();
    if (resolved.kind != ky::plugins::PluginPath::Kind::PluginFile)
        return 0;
    std::string_view relative = resolved.relative;
    bool plain = ky::plugins::is_plugin_id(resolved.id) && !relative.empty() && relative.front() != '/' && ky::is_valid_utf8(relative)
        && relative.find('\0') == std::string_view::npos;
    std::string wrapped = "/" + std::string(relative) + "/";
    if (wrapped.find("/../") != std::string::npos)
        plain = false;
    if (!plain)
        std::abort();
    return 0;
}

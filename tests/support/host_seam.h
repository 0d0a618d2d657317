#pragma once

#include "app/app_handle.h"
#include "app/plugin_host_seam.h"
#include "plugins/host/plugin_host.h"
#include "windows/plugin_seam.h"

#include <memory>
#include <utility>

namespace ky::test {

// The plugin seam over `host`, installed as setup installs it beside the host
// it registers, for the life of the object; the seam before it comes back
// afterwards. For tests whose windows ask the seam about the registered host.
class ScopedHostSeam {
public:
    ScopedHostSeam(app::AppHandle app, std::shared_ptr<plugins::PluginHost> host)
        : m_previous(windows::install_plugin_seam(app::plugin_host_seam(app, std::move(host))))
    {
    }
    ~ScopedHostSeam() { (void)windows::install_plugin_seam(std::move(m_previous)); }
    ScopedHostSeam(ScopedHostSeam const&) = delete;
    ScopedHostSeam& operator=(ScopedHostSeam const&) = delete;

private:
    std::shared_ptr<windows::PluginSeam> m_previous;
};

}

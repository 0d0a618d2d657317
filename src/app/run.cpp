#include "app/run.h"

#include "blocking/thread_pool.h"
#include "config/settings.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "platform/folders.h"
#include "window_diagnostics/window_diagnostics.h"

#include <cstdlib>

namespace ky::app {

namespace {

void save_final_settings(config::Settings& settings)
{
    if (auto flushed = settings.flush(); !flushed)
        KY_WARN("Could not save final settings: {}", flushed.error().message());
}

}

int run(int argc, char** argv)
{
    logging::init();
    KY_INFO("Kyrdane DPS Meter {} started", KY_VERSION);

    auto folder = platform::app_data_folder();
    if (!folder) {
        KY_ERROR("{}", folder.error().message());
        return 101;
    }
    if (auto created = platform::create_app_data_folder(*folder); !created) {
        KY_ERROR("{}", created.error().message());
        return 101;
    }

    auto pool = blocking::ThreadPool::create();
    if (!pool) {
        KY_ERROR("{}", pool.error().message());
        return 101;
    }
    auto settings = config::Settings::load(*folder, **pool, platform::older_settings_file());

    bool debug_from_environment = window_diagnostics::debug_log_env_set(std::getenv("KYRDANE_DEBUG_LOG"));
    if (debug_from_environment || settings->get("dpsMeter.debugLoggingEnabled") == "true") {
        // A failure is logged by the logger; the program runs on without the file.
        (void)logging::set_debug_logging(true, *folder);
    }

    KY_INFO("Application data folder: {}", folder->string());

    save_final_settings(*settings);
    (*pool)->join();
    KY_INFO("Exiting");
    return 0;
}

}

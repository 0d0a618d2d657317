#include "app/run.h"

#ifdef KY_TEST_CONTROL
#include "shell/gtk/testing/control_server.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

// Test builds drive the pages through a control socket when the tests name one.
int main(int argc, char** argv)
{
    ky::app::RunOptions options;
    // Lets a test point the icon host at a loopback server.
    if (char const* origin = std::getenv("KY_TEST_ASSET_ORIGIN"); origin && *origin)
        options.asset_origin = origin;
    // Lets a test see the history maintenance loop's rounds within seconds.
    if (char const* period = std::getenv("KY_TEST_HISTORY_PERIOD_MS"); period && *period) {
        char* end = nullptr;
        long const milliseconds = std::strtol(period, &end, 10);
        if (end && *end == '\0' && milliseconds > 0)
            options.history_period = std::chrono::milliseconds(milliseconds);
    }
    // Lets a test answer the capture-right prompt with a stand-in for pkexec.
    if (char const* prompt = std::getenv("KY_TEST_PROMPT_PROGRAM"); prompt && *prompt)
        options.prompt_program = prompt;
    // Lets a test start its own update helper, which installs nothing.
    if (char const* helper = std::getenv("KY_TEST_UPDATE_HELPER"); helper && helper[0] == '/')
        options.update_helper = helper;
    // Lets a test check for updates on a loopback site signed with a key of its own.
    char const* update_site = std::getenv("KY_TEST_UPDATE_SITE");
    char const* update_key = std::getenv("KY_TEST_UPDATE_KEY");
    if (update_site && *update_site && update_key && *update_key)
        options.update_site = ky::update_check::UpdateSite { update_site, update_key };
    // Lets a test build install an update without being the packaged program.
    if (char const* installs = std::getenv("KY_TEST_UPDATE_INSTALLS"); installs && std::string_view(installs) == "1")
        options.installs_updates = true;
    // Lets a test's loopback HTTPS server be trusted, and its waits run faster.
    if (char const* authority = std::getenv("KY_TEST_HTTP_CA_FILE"); authority && *authority)
        options.extra_ca_file = authority;
    if (char const* divisor = std::getenv("KY_TEST_NETWORK_TIME_DIVISOR"); divisor && *divisor) {
        char* end = nullptr;
        long const value = std::strtol(divisor, &end, 10);
        if (end && *end == '\0' && value > 0 && value <= 100000)
            options.network_time_divisor = static_cast<unsigned>(value);
    }
    options.on_shell = [](ky::shell::gtk::GtkShell& shell) -> std::shared_ptr<void> {
        char const* socket = std::getenv("KY_TEST_CONTROL_SOCKET");
        if (!socket || !*socket)
            return nullptr;
        auto server = ky::shell::testing::ControlServer::start(shell, socket);
        if (!server)
            return nullptr;
        return std::shared_ptr<ky::shell::testing::ControlServer>(std::move(*server));
    };
    return ky::app::run(argc, argv, options);
}
#else
int main(int argc, char** argv) { return ky::app::run(argc, argv); }
#endif

/*
 * Carries out a page's request to check for an update. It bundles the effects the check needs
 * (fetching, pool work, the question box, the install and the clock) into one UpdateCheckSteps and
 * passes that on with the update site and the running version. A missing state or a bad argument
 * is answered on the call at once; past that point the reply belongs to the callback, which
 * settles it when the check ends.
 */
#include "app/commands/update_commands.h"

#include "app/commands/arguments.h"
#include "app/dialogs.h"
#include "app/update_checking.h"
#include "app/update_fetch.h"
#include "app/update_install.h"
#include "platform/elevation.h"
#include "platform/updater.h"
#include "json/json.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace ky::app::commands {

namespace {

// A system clock set before 1970 gives a negative count, which the cast would turn into a huge
// number; it becomes 0 instead.
std::uint64_t unix_seconds()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Only the packaged program installs, unless a test build says this one does.
PackageInstall package_install(AppHandle const& app, AppState const& state)
{
    // Three cases: unset goes on to look at the executable, true gives Here and false gives
    // Elsewhere without touching the disk.
    if (state.installs_updates)
        return *state.installs_updates ? PackageInstall::Here : PackageInstall::Elsewhere;
    auto& launcher = app.launcher ? *app.launcher : elevation::system_launcher();
    auto executable = launcher.own_executable();
    if (!executable)
        return PackageInstall::Elsewhere;
    // A meter copied out of the package, or one whose helper was removed, has no
    // way to install and takes the road of one without a package address.
    std::error_code error;
    bool const helper_present = std::filesystem::is_regular_file(updater::HELPER_PROGRAM, error);
    return package_install_of(*executable, helper_present);
}

UpdateCheckSteps system_steps(AppHandle app, AppState const& state)
{
    UpdateCheckSteps steps;
    // Each closure that needs the application handle holds its own copy, so the steps do not
    // depend on this frame once it has returned.
    steps.fetch = [app](std::string address, std::size_t cap, std::function<void(UpdateCheckSteps::Fetched)> done) {
        fetch_update_file(app, std::move(address), cap, std::move(done));
    };
    steps.run_blocking = [app](std::function<void()> job) { app.pool.spawn(std::move(job)); };
    steps.ask_yes_no = [app](std::string_view caption, std::string_view text) { return dialogs::ask_yes_no_with(app.shell, caption, text); };
    steps.start_install = [app](std::string package_url, std::string digest) { update_install_task(app, std::move(package_url), std::move(digest)); };
    steps.unix_seconds = &unix_seconds;
    steps.install = package_install(app, state);
    return steps;
}

}

void check_for_update(Call& call)
{
    auto state = app_state(call);
    if (!state)
        return answer(call, state.error());
    auto ask = optional_argument<bool>(call, "ask");
    if (!ask)
        return answer(call, ask.error());
    // From here the call no longer holds its reply, so the refusals that use answer(call, ...)
    // have to stay above this line.
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    app::check_for_update(system_steps(call.app, **state), (*state)->update_site, std::string(RUNNING_VERSION), ask->value_or(true),
        [reply](Result<UpdateCheckReply> result) {
            if (result)
                reply->resolve_text(json::to_text(*result));
            else
                reply->reject(result.error().message());
        });
}

}

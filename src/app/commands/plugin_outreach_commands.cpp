/*
 * Answers plugin requests for a picture of their own page, for the game's frame rate and for
 * online feeds, the last of which end in an error here. Apart from plugin_boss_follow, a command
 * reads its arguments, lets permitted_plugin resolve the caller and check its right, and only then
 * acts. plugin_screenshot alone answers later: it moves the reply into a pool job, where JobReply
 * and ShotTurn use their destructors to answer the call and give back the plugin's turn when the
 * job does not finish. The allowance that counts those turns lives in the shell's registry, so
 * calls share it.
 */
#include "app/commands/plugin_outreach_commands.h"

#include "app/commands/arguments.h"
#include "app/plugin_screenshot.h"
#include "app/screenshot_folder.h"
#include "base/clock.h"
#include "platform/fps.h"
#include "platform/screenshot.h"
#include "plugins/delivery/plugin_outreach.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/dock_members.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <utility>

namespace ky::app::commands {

namespace {

constexpr std::string_view NO_NETWORK = "this meter is built without network features";
// Both ends are valid: 1000 and 9999 pass the range check, 999 and 10000 do not.
constexpr std::uint32_t FIRST_SERVER_ID = 1000;
constexpr std::uint32_t LAST_SERVER_ID = 9999;

// The calling plugin, once it holds `permission`; `named` is the page's
// `plugin` argument, already read.
Result<std::string> permitted_plugin(Call const& call, std::optional<std::string> const& named, std::string_view permission)
{
    auto host = call.app.shell.state().get<plugins::PluginHost>();
    auto plugin = KY_TRY(plugins::calling_plugin(host.get(), call.label, named));
    // calling_plugin has already run with a host that may be null, so its error comes before this
    // one. The check must stay ahead of require_permission, which is called through the pointer.
    if (!host)
        return Error("plugins are not available");
    KY_TRY_VOID(host->require_permission(plugin, permission));
    return plugin;
}

// A process-wide table kept in the shell's registry: the first call makes it.
template<typename T>
std::shared_ptr<T> shared_table(Call const& call)
{
    (void)call.app.shell.state().manage(std::make_shared<T>());
    // The table is fetched back rather than returned from make_shared, because a later call's new
    // T is not the registered one and would start without the turns already counted.
    return call.app.shell.state().get<T>();
}

std::string local_stamp()
{
    std::time_t const now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // The stamp takes 15 characters, eight digits, an underscore and six digits, plus the
    // terminator, so 32 leaves room. strftime returns 0 when the text does not fit, which would
    // give an empty string.
    std::array<char, 32> stamp {};
    auto const length = std::strftime(stamp.data(), stamp.size(), "%Y%m%d_%H%M%S", &local);
    return std::string(stamp.data(), length);
}

std::optional<std::filesystem::path> home_folder()
{
    // Only an absolute path counts: an unset, empty or relative HOME gives no folder.
    char const* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home);
    return std::nullopt;
}

// An empty result does not stop the screenshot: the job still runs, without a file to write. The
// stamp has whole seconds and is taken when the call arrives, not when the job starts.
std::optional<std::filesystem::path> plugin_shot_file(Call const& call, std::string const& plugin)
{
    auto const state = call.app.state();
    if (!state || !state->settings)
        return std::nullopt;
    auto folder = screenshot_folder(*state->settings, screenshot::default_folder(), home_folder());
    if (!folder)
        return std::nullopt;
    return *folder / plugins::shot_file_name(plugin, local_stamp());
}

// Answers a pool job once; a job the pool drops unrun, or one that throws,
// answers that it failed.
class JobReply {
public:
    explicit JobReply(shell::Reply reply)
        : m_reply(std::move(reply))
    {
    }
    JobReply(JobReply const&) = delete;
    JobReply& operator=(JobReply const&) = delete;
    // This also runs after a normal answer(), so answering once rests on the reply keeping its
    // first answer.
    ~JobReply() { m_reply.reject("the job did not complete"); }

    void answer(Result<nlohmann::json> result)
    {
        if (result)
            m_reply.resolve(*result);
        else
            m_reply.reject(result.error().message());
    }

private:
    shell::Reply m_reply;
};

// Ends the plugin's screenshot turn however its job ends.
struct ShotTurn {
    std::shared_ptr<plugins::ScreenshotAllowance> allowance;
    std::string plugin;
    // Construct this only after begin() has granted the turn, since the destructor calls end()
    // unconditionally.
    ShotTurn(std::shared_ptr<plugins::ScreenshotAllowance> taken, std::string id)
        : allowance(std::move(taken))
        , plugin(std::move(id))
    {
    }
    ShotTurn(ShotTurn const&) = delete;
    ShotTurn& operator=(ShotTurn const&) = delete;
    ~ShotTurn() { allowance->end(plugin); }
};

// Has no successful result; the checks only decide which error is given. With the permission held,
// server 999 yields "not a server id" and server 1000 yields the no-network text, while a plugin
// without the permission hears of that first, whatever the number.
Result<nlohmann::json> refuse_network(Call const& call)
{
    auto named = KY_TRY(optional_argument<std::string>(call, "plugin"));
    auto const server = KY_TRY(argument<std::uint32_t>(call, "server"));
    (void)KY_TRY(permitted_plugin(call, named, "feed:boss-timers"));
    if (server < FIRST_SERVER_ID || server > LAST_SERVER_ID)
        return Error("not a server id");
    return Error(std::string(NO_NETWORK));
}

}

void plugin_screenshot(Call& call)
{
    auto started = [&]() -> Result<std::pair<std::string, plugins::ShotArea>> {
        auto named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        plugins::ShotArea area;
        area.x = KY_TRY(argument<double>(call, "x"));
        area.y = KY_TRY(argument<double>(call, "y"));
        area.width = KY_TRY(argument<double>(call, "width"));
        area.height = KY_TRY(argument<double>(call, "height"));
        area.scale = KY_TRY(argument<double>(call, "scale"));
        auto plugin = KY_TRY(permitted_plugin(call, named, "screenshot"));
        KY_TRY_VOID(plugins::check_shot_area(area));
        return std::pair { std::move(plugin), area };
    }();
    if (!started) {
        answer(call, started.error());
        return;
    }
    std::string const plugin = started->first;
    plugins::ShotArea const area = started->second;
    auto allowance = shared_table<plugins::ScreenshotAllowance>(call);
    // The turn is asked for after the arguments, the permission and the area have passed, so a
    // malformed or forbidden call does not use up the plugin's allowance.
    if (auto turn = allowance->begin(plugin, monotonic_ms()); !turn) {
        answer(call, turn.error());
        return;
    }
    // From here the turn is given back by ownership: it ends when both this function and the job
    // have let go of the pointer, even if the job is never run.
    auto turn = std::make_shared<ShotTurn>(std::move(allowance), plugin);
    auto file = plugin_shot_file(call, plugin);
    auto reply = std::make_shared<JobReply>(std::move(call.reply));
    // The job copies what it needs because the call may be gone by the time it runs. The shell is
    // held as a plain pointer and so must outlive the pool's jobs.
    call.app.pool.spawn([shell = &call.app.shell, label = call.label, area, file = std::move(file), reply, turn]() mutable {
        try {
            auto const outcome = take_page_screenshot(*shell, label, area, file);
            nlohmann::json answer = nlohmann::json::object();
            answer["clipboard"] = outcome.clipboard;
            answer["file"] = outcome.file ? nlohmann::json(outcome.file->string()) : nlohmann::json();
            turn.reset(); // the next screenshot may begin once this one is answered
            reply->answer(answer);
        } catch (std::exception const& exception) {
            reply->answer(Error(std::string("the job did not complete: ") + exception.what()));
        }
    });
}

void plugin_fps_admin(Call& call)
{
    // No right the meter could be given makes another program's frames readable
    // here, so the player is never asked for a password or a restart.
    answer(call, [&]() -> Result<nlohmann::json> {
        auto named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        (void)KY_TRY(permitted_plugin(call, named, "fps"));
        return false;
    }());
}

void plugin_fps_watch(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto named = KY_TRY(optional_argument<std::string>(call, "plugin"));
        bool const on = KY_TRY(argument<bool>(call, "on"));
        auto plugin = KY_TRY(permitted_plugin(call, named, "fps"));
        return fps::watch(plugin, on);
    }());
}

void plugin_boss_timers(Call& call) { answer(call, refuse_network(call)); }

void plugin_abyss_siege(Call& call) { answer(call, refuse_network(call)); }

// The arguments are read only for their errors: a bad "server" is reported before a bad "bosses",
// and a well-formed call gets the fixed error.
void plugin_boss_follow(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        (void)KY_TRY(argument<std::uint32_t>(call, "server"));
        (void)KY_TRY(record_argument<std::vector<std::string>>(call, "bosses"));
        return Error("live boss updates need the online build");
    }());
}

}

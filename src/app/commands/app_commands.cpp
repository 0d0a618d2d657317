#include "app/commands/app_commands.h"

#include "app/app_state.h"
#include "app/commands/arguments.h"
#include "app/commands/state_member.h"
#include "app/hotkey_state.h"
#include "app/quit.h"
#include "app/restart_as_admin.h"
#include "app/update_checking.h"
#include "base/text.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "platform/elevation.h"
#include "share/share_preview.h"
#include "shell/link_rule.h"

#include <exception>
#include <fmt/format.h>
#include <memory>

namespace ky::app::commands {

namespace {

constexpr std::size_t LONGEST_URL = 2048;

bool has_forbidden_character(std::string_view url)
{
    for (std::size_t index = 0; index < url.size();) {
        auto character = decode_utf8_at(url, index);
        // Bytes that are no text cannot be a link either.
        if (!character)
            return true;
        if (is_control_character(character->code) || is_white_space(character->code) || character->code == '\\')
            return true;
        index += character->length;
    }
    return false;
}

// The call's answer from a job spawned on the pool: the job's value, or "job
// cancelled" when the pool drops the job unrun (it has shut down).
struct JobAnswer {
    explicit JobAnswer(shell::Reply taken)
        : reply(std::move(taken))
    {
    }
    ~JobAnswer() { reply.reject("job cancelled"); }
    shell::Reply reply;
};

}

void get_app_version(Call& call) { call.reply.resolve(std::string(RUNNING_VERSION)); }

void build_features(Call& call)
{
    // Only a build with an update site and key can update itself.
    auto state = call.app.shell.state().get<AppState>();
    bool const updater = state ? state->update_site.configured() : update_check::built_update_site().configured();
    call.reply.resolve(nlohmann::json {
        { "online", false },
        { "updater", updater },
        { "parse", true },
        { "meterAnchor", true },
        { "meterAnchorDefault", "top" },
    });
}

void quit_app(Call& call)
{
    answer(call, nlohmann::json());
    // Out of the command's own handler, as every other way out runs it.
    call.app.shell.post([app = call.app] { flush_before_exit(app); });
}

bool url_may_open(std::string_view url)
{
    if (url.empty() || url.size() > LONGEST_URL || has_forbidden_character(url))
        return false;
    std::string lower = to_ascii_lower(url);
    std::string_view rest;
    if (lower.starts_with("https://"))
        rest = std::string_view(url).substr(8);
    else if (lower.starts_with("http://"))
        rest = std::string_view(url).substr(7);
    else if (lower.starts_with("mailto:"))
        return url.size() > 7;
    else
        return false;
    auto host = rest.substr(0, rest.find_first_of("/?#"));
    return !host.empty() && host.find('@') == std::string_view::npos;
}

void open_url(Call& call)
{
    auto url = argument<std::string>(call, "url");
    if (!url) {
        answer(call, url.error());
        return;
    }
    // The link opener's own rule holds too: both must let the link through.
    if (!url_may_open(*url) || !shell::link_allowed(*url)) {
        std::string const refused = "open_url: refused a link that isn't http(s) or mailto";
        KY_WARN("{}", refused);
        call.reply.reject(refused);
        return;
    }
    // The desktop's answer is not the page's business: a link that no program
    // takes is the desktop's to report.
    (void)call.app.shell.open_link(*url);
    answer(call, nlohmann::json());
}

void open_share_preview(Call& call)
{
    auto state = app_state(call);
    if (!state)
        return answer(call, state.error());
    if (auto opened = call.app.shell.open_folder((*state)->app_data_dir / share::PREVIEW_FOLDER); !opened)
        KY_WARN("open_share_preview: {}", opened.error().message());
    answer(call, nlohmann::json());
}

void is_admin(Call& call) { call.reply.resolve(elevation::is_elevated()); }

void get_hotkey_status(Call& call)
{
    auto hotkeys = managed_state<HotkeyState>(call, "hotkeys");
    if (!hotkeys) {
        answer(call, hotkeys.error());
        return;
    }
    call.reply.resolve((*hotkeys)->status_json());
}

void open_desktop_shortcuts(Call& call)
{
    auto hotkeys = managed_state<HotkeyState>(call, "hotkeys");
    if (!hotkeys) {
        answer(call, hotkeys.error());
        return;
    }
    call.reply.reject("the keys are set in the meter's Settings here");
}

void set_run_as_admin(Call& call)
{
    auto enabled = argument<bool>(call, "enabled");
    if (!enabled) {
        answer(call, enabled.error());
        return;
    }
    if (!*enabled) {
        // The choice takes effect at the next start; this process keeps its rights.
        answer(call, [&]() -> Result<nlohmann::json> {
            auto state = KY_TRY(app_state(call));
            auto* settings = KY_TRY(state_member("set_run_as_admin", state->settings.get(), "settings"));
            settings->set(settings_keys::RUN_AS_ADMIN, "false");
            return true;
        }());
        return;
    }
    // The prompt blocks until the user answers it: a pool thread of its own.
    auto pending = std::make_shared<JobAnswer>(std::move(call.reply));
    call.app.pool.spawn([app = call.app, pending] {
        try {
            auto restarted = restart_as_admin(app);
            if (restarted)
                pending->reply.resolve(*restarted);
            else
                pending->reply.reject(restarted.error().message());
        } catch (std::exception const& exception) {
            pending->reply.reject(std::string("job failed: ") + exception.what());
        } catch (...) {
            pending->reply.reject("job failed: unknown exception");
        }
    });
}

}

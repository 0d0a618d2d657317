/*
 * Takes pictures of the meter's own pages and manages the folder they are saved in. A capture is
 * prepared on the calling thread, where arguments, second window and file path are settled, and
 * then runs as a pool job that answers through CaptureReply. The folder dialog also waits on the
 * pool, while adopting a folder and asking for the default answer directly. Both ways of changing
 * the folder go through the settings and then announce_folder, so open windows learn the new
 * value.
 */
#include "app/commands/screenshot_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/state_member.h"
#include "app/screenshot_capture.h"
#include "app/screenshot_folder.h"
#include "logging/log.h"

#include <ctime>
#include <exception>

namespace ky::app::commands {

namespace {

// The meter's window: the picture may take it in beside the caller's rectangle.
constexpr char const* METER_LABEL = "main";

// Answers the capture once; a job the pool drops unrun answers that nothing was done.
class CaptureReply {
public:
    explicit CaptureReply(shell::Reply reply)
        : m_reply(std::move(reply))
    {
    }
    CaptureReply(CaptureReply const&) = delete;
    CaptureReply& operator=(CaptureReply const&) = delete;
    // A default outcome answers clipboard false and file null. After a real answer this call does
    // nothing, because answer() checks that the reply is still pending.
    ~CaptureReply() { answer({}); }

    void answer(ScreenshotOutcome const& outcome)
    {
        if (!m_reply.pending())
            return;
        nlohmann::json reply = nlohmann::json::object();
        reply["clipboard"] = outcome.clipboard;
        reply["file"] = outcome.file ? nlohmann::json(outcome.file->string()) : nlohmann::json();
        m_reply.resolve(reply);
    }

private:
    shell::Reply m_reply;
};

// Every window's settings hear the folder the program now keeps, as they hear
// the settings a page writes.
void announce_folder(AppHandle const& app, std::string const& folder)
{
    // Carries the same "key" and "value" members as other setting changes, so a listening page
    // needs no special case for the folder.
    nlohmann::json payload = nlohmann::json::object();
    payload["key"] = SCREENSHOT_FOLDER_KEY;
    payload["value"] = folder;
    app.shell.emit("setting-changed", payload);
}

std::tm local_now()
{
    std::time_t const now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return local;
}

struct CaptureArguments {
    screenshot::Area area;
    std::optional<double> scale;
    bool include_meter { false };
    bool save_file { false };
    std::optional<std::string> folder;
    std::optional<std::string> filename;
};

// Reads in a fixed order and stops at the first error, so a call with both "x" and "width" wrong
// reports "x". An absent "includeMeter" or "saveFile" counts as false, but one of the wrong type
// still rejects the call.
Result<CaptureArguments> read_capture_arguments(Call const& call)
{
    CaptureArguments read;
    read.area.left = KY_TRY(argument<double>(call, "x"));
    read.area.top = KY_TRY(argument<double>(call, "y"));
    read.area.width = KY_TRY(argument<double>(call, "width"));
    read.area.height = KY_TRY(argument<double>(call, "height"));
    read.scale = KY_TRY(optional_argument<double>(call, "scale"));
    read.include_meter = KY_TRY(optional_argument<bool>(call, "includeMeter")).value_or(false);
    read.save_file = KY_TRY(optional_argument<bool>(call, "saveFile")).value_or(false);
    read.folder = KY_TRY(optional_argument<std::string>(call, "folder"));
    read.filename = KY_TRY(optional_argument<std::string>(call, "filename"));
    return read;
}

}

void capture_screenshot(Call& call)
{
    auto arguments = read_capture_arguments(call);
    if (!arguments) {
        answer(call, arguments.error());
        return;
    }
    ScreenshotRequest request { .label = call.label, .area = arguments->area, .scale = arguments->scale };
    // The meter is not added when it is itself the caller, as it is then already the subject, nor
    // when its window does not exist; the capture goes on with the caller alone.
    if (arguments->include_meter && call.label != METER_LABEL && call.app.shell.window_exists(METER_LABEL))
        request.second_window = METER_LABEL;
    if (arguments->save_file) {
        auto const state = call.app.state();
        // Without state or settings there is no chosen folder, and screenshot_file_folder decides
        // with the remaining two.
        auto const chosen = state && state->settings ? chosen_screenshot_folder(*state->settings) : std::nullopt;
        auto const folder = screenshot_file_folder(arguments->folder, chosen, screenshot::default_folder());
        // The name is made before the job is queued, so the time in it is that of the request,
        // even if the pool is busy.
        request.file = folder / screenshot_file_name(arguments->filename, local_now());
    }
    auto reply = std::make_shared<CaptureReply>(std::move(call.reply));
    // Reading the screen, encoding and writing block: one pool job per capture.
    call.app.pool.spawn([shell = &call.app.shell, reply, request = std::move(request)] {
        try {
            reply->answer(take_screenshot(*shell, screenshot::grab_screen, request));
        } catch (std::exception const& exception) {
            // Nothing is answered in either handler: the page gets false and null from
            // CaptureReply's destructor once the job is released. The error text goes to the log
            // only.
            KY_ERROR("Screenshot failed: {}", exception.what());
        } catch (...) {
            KY_ERROR("Screenshot failed: unknown exception");
        }
    });
}

void choose_screenshot_folder(Call& call)
{
    auto current = optional_argument<std::string>(call, "current");
    if (!current) {
        answer(call, current.error());
        return;
    }
    shell::FolderPickerSpec spec { .owner = call.label, .title = "Choose the screenshot folder" };
    // An empty "current" is treated like an absent one, leaving the picker without a start folder.
    if (*current && !current->value().empty())
        spec.start_folder = *current;
    // The picker waits for the user: a pool thread waits, never the runtime's.
    auto reply = std::make_shared<shell::Reply>(std::move(call.reply));
    // The job owns a copy of the app handle, since the dialog can stay open long after the command
    // has returned.
    call.app.pool.spawn([app = call.app, reply, spec = std::move(spec)]() mutable {
        auto chosen = app.shell.pick_folder(std::move(spec));
        // There are two layers to test: the outer one is a picker that failed, the inner one a
        // user who cancelled. Both answer null, and only the failure is logged.
        if (!chosen) {
            KY_DEBUG("Screenshot folder picker: {}", chosen.error().message());
            reply->resolve(nullptr);
            return;
        }
        if (!*chosen) {
            reply->resolve(nullptr);
            return;
        }
        // Windows are told only when the store call reports true, but the picked folder is
        // answered in either case, even if there were no settings to keep it in.
        if (auto state = app.state(); state && state->settings && store_chosen_screenshot_folder(*state->settings, **chosen))
            announce_folder(app, **chosen);
        reply->resolve(**chosen);
    });
}

void adopt_screenshot_folder(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto folder = KY_TRY(argument<std::string>(call, "folder"));
        auto* settings = KY_TRY(state_member(call.name, state->settings.get(), "settings"));
        if (adopt_page_screenshot_folder(*settings, folder)) {
            KY_INFO("Screenshot folder taken over from the {} page: \"{}\"", call.label, folder);
            announce_folder(call.app, folder);
        }
        // The setting is read back instead of echoing the argument. If it already holds /a and the
        // page offers /b, nothing is announced and the answer is /a, so the page learns which
        // folder counts.
        auto const kept = settings->get(SCREENSHOT_FOLDER_KEY);
        return kept ? nlohmann::json(*kept) : nlohmann::json();
    }());
}

void default_screenshot_folder(Call& call)
{
    auto const folder = screenshot::default_folder();
    call.reply.resolve(folder ? folder->string() : std::string());
}

}

#include "app/commands/capture_commands.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/servers/servers_write.h"

#include "app/commands/arguments.h"
#include "app/commands/state_member.h"
#include "base/text.h"
#include "capture/pcap/capture_devices.h"
#include "logging/log.h"
#include "platform/window_detector.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace ky::app::commands {

namespace {

// The reply of one device listing, shared with the job that answers it. The
// pool may drop the job unrun (it is closing) or the job may throw: whoever
// lets go of it last then answers the empty list, never an error.
class DeviceListReply {
public:
    explicit DeviceListReply(shell::Reply reply)
        : m_reply(std::move(reply))
    {
    }
    DeviceListReply(DeviceListReply const&) = delete;
    DeviceListReply& operator=(DeviceListReply const&) = delete;
    ~DeviceListReply()
    {
        if (m_reply.pending())
            m_reply.resolve(nlohmann::json::array());
    }

    void answer(Result<std::vector<std::string>> const& listed)
    {
        // The error text stays here: the page only needs to know there is nothing to offer.
        m_reply.resolve(listed ? nlohmann::json(*listed) : nlohmann::json::array());
    }

private:
    shell::Reply m_reply;
};

}

nlohmann::json capture_status(capture::CombatPortDetector const& detector, combat::DataStorage const& store, std::optional<npcap_setup::Missing> const& missing)
{
    auto const port = detector.locked_port();
    auto const device = detector.locked_device();
    auto const local_entity = store.identity().local_entity();
    auto const local_name = store.identity().local_name();
    auto const server_id = store.servers().own_server_id();

    nlohmann::json status = nlohmann::json::object();
    status["characterName"] = local_name ? nlohmann::json(*local_name) : nlohmann::json();
    // The store keeps no mark of a local name that the game itself set.
    status["characterNameFromGame"] = false;
    status["device"] = device.value_or("");
    // The settings page shows this when the device is blank, as the loopback.
    status["ip"] = device.value_or("127.0.0.1");
    status["localPlayerId"] = local_entity ? nlohmann::json(*local_entity) : nlohmann::json();
    status["locked"] = port.has_value();
    status["port"] = port ? nlohmann::json(*port) : nlohmann::json();
    status["serverId"] = server_id;
    if (missing) {
        status["pcapError"] = missing->text;
        status["pcapMissing"] = npcap_setup::lack_name(missing->lack);
    }
    return status;
}

void get_capture_status(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto* detector = KY_TRY(state_member(call.name, state->port_detector.get(), "port detector"));
        auto* store = KY_TRY(state_member(call.name, state->storage.get(), "combat store"));
        return capture_status(*detector, *store, state->capture_missing);
    }());
}

void is_capture_suspended(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto* suspended = KY_TRY(state_member(call.name, state->capture_suspended.get(), "capture switch"));
        return suspended->load();
    }());
}

void suspend_capture(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        bool const suspended = KY_TRY(argument<bool>(call, "suspended"));
        auto* flag = KY_TRY(state_member(call.name, state->capture_suspended.get(), "capture switch"));
        // The dispatcher drops packets while the flag is set; the capture threads keep reading.
        flag->store(suspended);
        KY_INFO("Capture {}", suspended ? "suspended" : "resumed");
        return nullptr;
    }());
}

void reset_auto_detection(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto* detector = KY_TRY(state_member(call.name, state->port_detector.get(), "port detector"));
        auto* ping = KY_TRY(state_member(call.name, state->ping.get(), "ping tracker"));
        // The two locks are taken one after the other, never together.
        detector->reset();
        // The tracker learns the game's ping clock again from the next locked stream.
        ping->reset();
        return nullptr;
    }());
}

void set_manual_device(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        auto const device = KY_TRY(argument<std::string>(call, "device"));
        auto* detector = KY_TRY(state_member(call.name, state->port_detector.get(), "port detector"));
        // The hand-chosen device lives with the detector, which the dispatcher asks
        // for every packet. The settings page keeps the setting itself.
        auto const trimmed = trim_whitespace(device);
        detector->set_manual_device(trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
        return nullptr;
    }());
}

void get_aion2_window_title(Call& call)
{
    auto const title = window_detector::find_game_window_title();
    answer(call, title ? nlohmann::json(*title) : nlohmann::json());
}

void answer_device_list(Call& call, DeviceListing listing)
{
    auto reply = std::make_shared<DeviceListReply>(std::move(call.reply));
    // Loading the library and asking it for its devices can take a while.
    call.app.pool.spawn([reply, listing = std::move(listing)] {
        try {
            reply->answer(listing());
        } catch (std::exception const& exception) {
            KY_ERROR("Device listing failed: {}", exception.what());
        } catch (...) {
            KY_ERROR("Device listing failed: unknown exception");
        }
    });
}

void get_available_devices(Call& call) { answer_device_list(call, capture::get_available_devices); }

void replay_file(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        // Arguments are checked before the refusal, as for any command.
        (void)KY_TRY(app_state(call));
        (void)KY_TRY(argument<std::string>(call, "filePath"));
        // Replays run through the developers' own tool; this build opens no file here.
        return Error("replay is for development builds");
    }());
}

}

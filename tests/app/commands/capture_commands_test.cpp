/*
 * Plays the capture commands through the entry a page uses and checks both the JSON answer and the
 * objects behind it. CaptureApp puts one port detector, one ping tracker and one suspend flag into
 * the application state and keeps its own handles to them, so a test can prepare them directly,
 * send a command and read them back. A call is dispatched first and the runtime's ready tasks are
 * run second, because an asynchronous command has no answer before that. Some device list tests go
 * past the table and hand answer_device_list a listing of their own, to choose its labels, its
 * failure or the pool it runs on.
 */
#include "app/commands/capture_commands.h"

#include "app/commands/command_table.h"
#include "support/app_world.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ky::app::commands {
namespace {

using logging::Level;
using nlohmann::json;

// The detector has to lock SERVER_PORT; CLIENT_PORT is the other end of the same stream. Two
// different values let a packet's direction be told from its ports alone.
constexpr std::uint16_t SERVER_PORT = 7777;
constexpr std::uint16_t CLIENT_PORT = 50123;

// The commands' program: the meter world with a port detector on a hand-moved
// clock, a ping tracker whose counter never matches the game's, and the pause
// switch, as setup registers them.
struct CaptureApp {
    // The members below are complete before this body runs, so the state receives finished
    // objects. State and fixture then hold the same detector, tracker and flag: what a command
    // changes shows in the test, and the other way round.
    CaptureApp()
    {
        app.state->port_detector = detector;
        app.state->ping = ping;
        app.state->capture_suspended = suspended;
    }

    // Plays the call through the command entry, as a page sends it, and runs the
    // tasks of asynchronous commands.
    std::shared_ptr<test::CommandOutcome> invoke(std::string const& name, json args = json::object())
    {
        // Shared, because the reply may be written by a task after dispatch has returned.
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = app.harness.shell_call(name, std::move(args), outcome);
        EXPECT_EQ(dispatch(app.harness.app(), call), shell::Handled::Yes);
        app.harness.runtime.run_ready();
        return outcome;
    }

    // The game's stream seen on `device`: loopback locks at once, any other
    // device once the detector's delay has passed.
    void lock(std::optional<std::string> const& device)
    {
        // The candidate is recorded at the current `now`, then the clock moves on by exactly
        // LOCK_DELAY_MS before the stream is seen with both its ports. Without that step a device
        // other than loopback would still be waiting out its delay, and the check below would
        // fail.
        detector->record_candidate(SERVER_PORT, device);
        now += capture::CombatPortDetector::LOCK_DELAY_MS;
        detector->observe(SERVER_PORT, CLIENT_PORT, device);
        // A failed ASSERT leaves only this helper; the calling test goes on, with its failure
        // already recorded.
        ASSERT_EQ(detector->locked_port(), SERVER_PORT);
    }

    // The detector's clock reads this field through a captured `this`, so a CaptureApp has to stay
    // where it was built. It comes before the detector so that it already has its value if the
    // clock is read during construction.
    std::uint64_t now { 1'000'000 };
    std::shared_ptr<capture::CombatPortDetector> detector { std::make_shared<capture::CombatPortDetector>([this] { return now; }) };
    // Every clock reading is { 0, 0 }, so nothing in these tests depends on the machine's own
    // counter.
    std::shared_ptr<combat::PingTracker> ping { std::make_shared<combat::PingTracker>([] { return combat::PingTracker::ClockReading { 0, 0 }; }) };
    std::shared_ptr<std::atomic<bool>> suspended { std::make_shared<std::atomic<bool>>(false) };
    // Declared last and so destroyed first: whatever the state still does with the detector while
    // it is torn down happens while `now` is alive.
    test::AppWorld app;
};

// A ping request and its answer on the locked stream: the tracker then holds a sample.
void measure_ping(combat::PingTracker& tracker)
{
    std::vector<std::uint8_t> const request { 0x05, 0x23, 0x0C, 0x0F };
    std::vector<std::uint8_t> answer { 0x03, 0x36, 0x00, 0x00 };
    std::uint64_t const stamp = 500;
    // Appends the stamp as eight bytes, lowest first: 500 is 0x01F4, so the answer gains 0xF4,
    // 0x01 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        answer.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
    // The two packets run in opposite directions, client to server at 1'000 and back at 1'050.
    // Both calls pass SERVER_PORT again as the locked port, so the tracker needs no detector here.
    tracker.observe({ request, CLIENT_PORT, SERVER_PORT, 1'000 }, SERVER_PORT);
    tracker.observe({ answer, SERVER_PORT, CLIENT_PORT, 1'050 }, SERVER_PORT);
    ASSERT_TRUE(tracker.latest().has_value());
}

TEST(CaptureStatus, before_any_traffic_nothing_is_locked_and_the_device_reads_as_loopback)
{
    CaptureApp capture;
    auto outcome = capture.invoke("get_capture_status");
    // The whole object is compared, so an extra key fails as surely as a wrong value. Unknown
    // fields are present as null, an empty string or 0 rather than left out, and there are no pcap
    // keys while nothing is missing.
    EXPECT_EQ(outcome->value(), json({
                                    { "characterName", nullptr },
                                    { "characterNameFromGame", false },
                                    { "device", "" },
                                    { "ip", "127.0.0.1" },
                                    { "localPlayerId", nullptr },
                                    { "locked", false },
                                    { "port", nullptr },
                                    { "serverId", 0 },
                                }));
}

TEST(CaptureStatus, while_capture_is_off_tells_the_probe_text_and_what_is_missing)
{
    struct Case {
        char const* name;
        // The kind of lack becomes the short word in `pcapMissing`, while its text reaches
        // `pcapError` unchanged.
        npcap_setup::Missing missing;
        char const* lack;
    } const cases[] = {
        { "no libpcap", { npcap_setup::Lack::Library, "Failed to load libpcap.so.1 or libpcap.so.0.8" }, "library" },
        { "no capture right", { npcap_setup::Lack::CaptureRight, "Packet capture needs root or the capture capability (cap_net_raw) for this program" },
            "captureRight" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureApp capture;
        // Setting this one field is enough to make both pcap keys appear, with no capture attempt
        // behind it.
        capture.app.state->capture_missing = c.missing;
        auto status = capture.invoke("get_capture_status")->value();
        EXPECT_EQ(status["pcapError"], c.missing.text);
        EXPECT_EQ(status["pcapMissing"], c.lack);
        // The rest of the status stays as it is without traffic.
        status.erase("pcapError");
        status.erase("pcapMissing");
        EXPECT_EQ(status, json({ { "characterName", nullptr }, { "characterNameFromGame", false }, { "device", "" }, { "ip", "127.0.0.1" }, { "localPlayerId", nullptr }, { "locked", false }, { "port", nullptr }, { "serverId", 0 } }));
    }
}

TEST(CaptureStatus, tells_the_locked_port_its_device_and_the_local_player)
{
    struct Case {
        char const* name;
        std::optional<std::string> device;
        // Fills the combat store after the lock is in place; the cases with nobody bound leave it
        // untouched.
        std::function<void(combat::DataStorage&)> setup;
        json expected;
    };
    Case const cases[] = {
        { "locked on loopback, nobody bound", "lo (loopback)", [](combat::DataStorage&) {},
            { { "characterName", nullptr }, { "characterNameFromGame", false }, { "device", "lo (loopback)" }, { "ip", "lo (loopback)" }, { "localPlayerId", nullptr },
                { "locked", true }, { "port", SERVER_PORT }, { "serverId", 0 } } },
        { "an unnamed device still reads as loopback", std::nullopt, [](combat::DataStorage&) {},
            { { "characterName", nullptr }, { "characterNameFromGame", false }, { "device", "" }, { "ip", "127.0.0.1" }, { "localPlayerId", nullptr }, { "locked", true },
                { "port", SERVER_PORT }, { "serverId", 0 } } },
        { "a local player with a 64-bit id, its name and server", "Ethernet",
            [](combat::DataStorage& store) {
                // The id is 2^32 + 1, so a path that cut it to 32 bits would report 1. A name put
                // into the store this way also leaves `characterNameFromGame` false.
                test::StoreSetup(store).local(4'294'967'297).local_name("Hanbi");
                test::StoreSetup(store).own_server(2015);
            },
            { { "characterName", "Hanbi" }, { "characterNameFromGame", false }, { "device", "Ethernet" }, { "ip", "Ethernet" }, { "localPlayerId", 4'294'967'297 },
                { "locked", true }, { "port", SERVER_PORT }, { "serverId", 2015 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureApp capture;
        capture.lock(c.device);
        c.setup(*capture.app.world.store);
        EXPECT_EQ(capture.invoke("get_capture_status")->value(), c.expected);
    }
}

TEST(CaptureSwitch, every_call_logs_the_switch_and_the_flag_follows)
{
    CaptureApp capture;
    test::LogCapture log;
    EXPECT_EQ(capture.invoke("is_capture_suspended")->value(), false);
    // The repeated true leaves the flag as it was and is still logged, so three calls give three
    // lines: suspended, suspended, resumed.
    for (bool suspended : { true, true, false }) {
        EXPECT_EQ(capture.invoke("suspend_capture", { { "suspended", suspended } })->value(), nullptr);
        EXPECT_EQ(capture.invoke("is_capture_suspended")->value(), suspended);
        EXPECT_EQ(capture.suspended->load(), suspended) << "the dispatcher reads the same flag";
    }
    EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string> { "Capture suspended", "Capture suspended", "Capture resumed" }));
    EXPECT_TRUE(capture.app.harness.shell.events().empty()) << "every page keeps its own copy";
}

TEST(CaptureSwitch, a_faulty_argument_leaves_the_switch_and_logs_nothing)
{
    struct Case {
        char const* name;
        json args;
        std::string error;
    };
    // Each fault has its own wording. The text "true" is not converted to a boolean, and an
    // explicit null counts as a wrong type, not as a missing key.
    Case const cases[] = {
        { "missing", json::object(), "invalid args `suspended` for command `suspend_capture`: command suspend_capture missing required key suspended" },
        { "a string", { { "suspended", "true" } }, "invalid args `suspended` for command `suspend_capture`: invalid type: string \"true\", expected a boolean" },
        { "null", { { "suspended", nullptr } }, "invalid args `suspended` for command `suspend_capture`: invalid type: null, expected a boolean" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureApp capture;
        // A new flag is false, so the test starts from true: a faulty argument taken for false
        // would then show as a change. Writing the flag directly also avoids the log line the
        // command would add.
        capture.suspended->store(true);
        test::LogCapture log;
        EXPECT_EQ(capture.invoke("suspend_capture", c.args)->error(), c.error);
        EXPECT_TRUE(capture.suspended->load());
        EXPECT_TRUE(log.messages(Level::Info).empty());
    }
}

TEST(ResetAutoDetection, forgets_the_lock_and_the_ping_but_keeps_the_hand_chosen_device)
{
    struct Case {
        char const* name;
        bool locked;
        std::vector<std::string> logged;
    };
    Case const cases[] = {
        { "nothing locked: nothing to log", false, {} },
        { "a locked port is cleared once", true, { "Combat port lock cleared" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureApp capture;
        // Chosen before the lock, so the reset has both an automatic and a manual device before it
        // and must drop only the first.
        capture.detector->set_manual_device("Ethernet");
        if (c.locked)
            capture.lock("Ethernet");
        // Measured in both cases, so the unlocked one shows that the samples go even when there is
        // no lock to clear.
        measure_ping(*capture.ping);

        // Starts once lock and ping are in place, so only what the command itself logs is
        // compared.
        test::LogCapture log;
        EXPECT_EQ(capture.invoke("reset_auto_detection")->value(), nullptr);
        EXPECT_EQ(log.messages(Level::Info), c.logged);
        EXPECT_EQ(capture.detector->locked_port(), std::nullopt);
        EXPECT_EQ(capture.detector->locked_device(), std::nullopt);
        EXPECT_EQ(capture.detector->manual_device(), "Ethernet");
        EXPECT_EQ(capture.ping->latest(), std::nullopt);
        EXPECT_TRUE(capture.ping->samples().empty());
        EXPECT_EQ(capture.invoke("get_capture_status")->value()["locked"], false);
    }
}

TEST(ManualDevice, a_blank_device_returns_to_the_automatic_choice)
{
    struct Case {
        char const* name;
        json device;
        std::optional<std::string> kept;
    };
    // Only the ends are trimmed: " \tlo (loopback)\n" loses its outer blanks and keeps the space
    // before the bracket. The three bytes in the last case are the UTF-8 form of the ideographic
    // space U+3000, so trimming has to know more than the ASCII blanks.
    Case const cases[] = {
        { "a label as listed", "Intel(R) Ethernet Connection", "Intel(R) Ethernet Connection" },
        { "trimmed", " \tlo (loopback)\n", "lo (loopback)" },
        { "empty", "", std::nullopt },
        { "blanks only", " \t\r\n\xE3\x80\x80", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureApp capture;
        // Begins with a choice already made; otherwise nullopt after a blank device could simply
        // be the initial value.
        capture.detector->set_manual_device("wlan0");
        EXPECT_EQ(capture.invoke("set_manual_device", { { "device", c.device } })->value(), nullptr);
        EXPECT_EQ(capture.detector->manual_device(), c.kept);
        EXPECT_EQ(capture.app.state->settings->get("dpsMeter.manualDevice"), std::nullopt) << "the settings page writes the key itself";
    }
}

TEST(ManualDevice, without_a_device_the_call_is_refused_and_the_choice_stays)
{
    CaptureApp capture;
    capture.detector->set_manual_device("wlan0");
    // A missing key is not the same as a blank one: "" clears the choice, while no key at all is
    // an error that changes nothing.
    EXPECT_EQ(capture.invoke("set_manual_device")->error(),
        "invalid args `device` for command `set_manual_device`: command set_manual_device missing required key device");
    EXPECT_EQ(capture.detector->manual_device(), "wlan0");
}

TEST(CaptureCommands, a_partly_built_state_refuses_instead_of_crashing)
{
    struct Case {
        char const* command;
        json args;
        std::string error;
    };
    // The commands that take an argument get a valid one, so the error can only come from the part
    // the state lacks.
    Case const cases[] = {
        { "get_capture_status", json::object(), "get_capture_status: the application state has no port detector" },
        { "is_capture_suspended", json::object(), "is_capture_suspended: the application state has no capture switch" },
        { "suspend_capture", { { "suspended", true } }, "suspend_capture: the application state has no capture switch" },
        { "reset_auto_detection", json::object(), "reset_auto_detection: the application state has no port detector" },
        { "set_manual_device", { { "device", "eth0" } }, "set_manual_device: the application state has no port detector" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        // A bare harness with a managed state, without the detector and the switch that CaptureApp
        // would add.
        test::CommandHarness harness;
        (void)harness.manage_state();
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.shell_call(c.command, c.args, outcome);
        // No task is run before the outcome is read: these commands answer before dispatch
        // returns.
        EXPECT_EQ(dispatch(harness.app(), call), shell::Handled::Yes);
        EXPECT_EQ(outcome->error(), c.error);
    }
}

TEST(GameWindowTitle, without_a_game_window_the_title_is_null)
{
    CaptureApp capture;
    // Having no window is a normal answer: the command resolves with null and is not rejected.
    EXPECT_EQ(capture.invoke("get_aion2_window_title")->value(), nullptr);
}

// A pool that drops every ungated job unrun, as a closing pool does.
class DroppingPool final : public blocking::Pool {
public:
    // The job is taken by value and never called, so it is destroyed with everything it captured
    // when the call returns. The same goes for spawn below, which is the one the device list uses.
    void run_gated(blocking::Gate, std::function<void()>) override { }
    void spawn(std::function<void()>) override { }
};

TEST(DeviceList, answers_the_labels_or_an_empty_list_for_any_failure)
{
    struct Case {
        char const* name;
        DeviceListing listing;
        json reply;
    };
    // An error and an exception both end as the same [] that an empty machine gives, so a page
    // cannot tell them apart from the reply.
    Case const cases[] = {
        { "labels in the library's order", [] { return Result<std::vector<std::string>>(std::vector<std::string> { "Realtek PCIe GbE", "lo (loopback)", "wg0" }); },
            json::array({ "Realtek PCIe GbE", "lo (loopback)", "wg0" }) },
        { "no device", [] { return Result<std::vector<std::string>>(std::vector<std::string> {}); }, json::array() },
        { "no capture library", [] { return Result<std::vector<std::string>>(Error("libpcap.so.1: cannot open shared object file")); }, json::array() },
        { "the listing throws", []() -> Result<std::vector<std::string>> { throw std::runtime_error("bad_alloc in the library"); }, json::array() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::CommandHarness harness;
        auto outcome = std::make_shared<test::CommandOutcome>();
        // Called directly instead of through dispatch, since the command itself would use the real
        // capture library and not the case's listing.
        auto call = harness.call("get_available_devices", json::object(), outcome);
        answer_device_list(call, c.listing);
        // Read without running the runtime: the harness's pool has finished the job by the time
        // answer_device_list returns.
        EXPECT_EQ(outcome->value(), c.reply);
        EXPECT_EQ(harness.pool.spawned(), 1u) << "one ungated job per call";
        EXPECT_EQ(harness.pool.gated(blocking::QUERY_GATE), 0u);
    }
}

TEST(DeviceList, a_job_the_pool_drops_still_answers_an_empty_list)
{
    test::CommandHarness harness;
    DroppingPool pool;
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto made = harness.call("get_available_devices", json::object(), outcome);
    // The same call rebuilt around the dropping pool, with the harness's shell and runtime kept.
    // The reply is moved, so from here on only `call` can answer the outcome.
    Call call { .app = { harness.shell, harness.runtime, pool }, .label = made.label, .name = made.name, .args = made.args, .reply = std::move(made.reply) };
    bool listed = false;
    answer_device_list(call, [&listed] {
        listed = true;
        return Result<std::vector<std::string>>(std::vector<std::string> { "eth0" });
    });
    // The listing never ran, so the empty list below comes from the job being destroyed and not
    // from "eth0" being lost on the way.
    EXPECT_FALSE(listed);
    EXPECT_EQ(outcome->value(), json::array());
}

TEST(DeviceList, runs_as_a_task_and_answers_a_list)
{
    CaptureApp capture;
    // Dispatched by hand because CaptureApp::invoke runs the tasks at once, which would hide that
    // the count is still 0 when dispatch returns.
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = capture.app.harness.shell_call("get_available_devices", json::object(), outcome);
    EXPECT_EQ(dispatch(capture.app.harness.app(), call), shell::Handled::Yes);
    EXPECT_EQ(outcome->count(), 0) << "answered from its task";
    capture.app.harness.runtime.run_ready();
    // Whatever this machine's capture library lists, the page gets a list of labels.
    auto const reply = outcome->value();
    ASSERT_TRUE(reply.is_array()) << reply;
    for (auto const& label : reply)
        EXPECT_TRUE(label.is_string()) << label;
}

TEST(ReplayFile, reads_its_argument_then_refuses_in_this_build)
{
    struct Case {
        char const* name;
        json args;
        std::string error;
    };
    // An existing, a missing and an empty path all get the same refusal, so the answer does not
    // depend on the file. Argument faults come before that refusal, and `file_path` is not
    // accepted in place of `filePath`.
    Case const cases[] = {
        { "an existing file", { { "filePath", "/etc/hostname" } }, "replay is for development builds" },
        { "a missing file", { { "filePath", "/nonexistent/capture.pcap" } }, "replay is for development builds" },
        { "an empty path", { { "filePath", "" } }, "replay is for development builds" },
        { "without filePath", json::object(), "invalid args `filePath` for command `replay_file`: command replay_file missing required key filePath" },
        { "the key in another form", { { "file_path", "/tmp/x.pcap" } },
            "invalid args `filePath` for command `replay_file`: command replay_file missing required key filePath" },
        { "filePath as a number", { { "filePath", 7 } }, "invalid args `filePath` for command `replay_file`: invalid type: integer `7`, expected a string" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureApp capture;
        test::LogCapture log;
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = capture.app.harness.shell_call("replay_file", c.args, outcome);
        EXPECT_EQ(dispatch(capture.app.harness.app(), call), shell::Handled::Yes);
        EXPECT_EQ(outcome->count(), 0) << "its arguments are read in its task";
        capture.app.harness.runtime.run_ready();
        EXPECT_EQ(outcome->error(), c.error);
        EXPECT_TRUE(log.records().empty());
    }
}

TEST(ReplayFile, before_setup_the_missing_state_is_reported_first)
{
    // No state is managed here. The path is valid and would otherwise end in the development build
    // refusal, so the state must be looked up before that refusal is given.
    test::CommandHarness harness;
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = harness.shell_call("replay_file", { { "filePath", "/tmp/x.pcap" } }, outcome);
    EXPECT_EQ(dispatch(harness.app(), call), shell::Handled::Yes);
    harness.runtime.run_ready();
    EXPECT_EQ(outcome->error(), "state not managed for field `state` on command `replay_file`. You must call `.manage()` before using this command");
}

}
}

#include "app/commands/command_table.h"
#include "support/command_harness.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Arbitrary calls through the guard and the dispatcher: the first line is the
// calling window's label, the second the command name, the rest the arguments
// as JSON text (anything unreadable arrives as null, as from the shell). The
// first byte's low bit says whether the application state is registered.
// Every call must be handled or left to the shell, and answered exactly once,
// never by the reply's own "gave no reply".
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    bool with_state = data[0] & 1;
    std::string_view input(reinterpret_cast<char const*>(data + 1), size - 1);
    auto first = input.find('\n');
    auto label = input.substr(0, first);
    std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    auto second = rest.find('\n');
    auto name = rest.substr(0, second);
    std::string_view text = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    auto args = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (args.is_discarded())
        args = nullptr;

    ky::test::CommandHarness harness;
    if (with_state)
        harness.manage_state();
    auto handler = ky::app::commands::command_handler(harness.app());
    auto outcome = std::make_shared<ky::test::CommandOutcome>();
    {
        auto call = harness.shell_call(std::string(name), std::move(args), outcome, std::string(label));
        if (handler(call) == ky::shell::Handled::No) {
            if (outcome->count() != 0 || ky::app::commands::find_command(name) != nullptr)
                std::abort();
            call.reply.reject("Command not found");
        }
    }
    harness.runtime.run_ready();
    // Some commands answer from the step they hand to the UI thread.
    harness.shell.run_posted();
    harness.runtime.run_ready();
    if (outcome->count() != 1 || outcome->text == "Command " + std::string(name) + " gave no reply")
        std::abort();
    return 0;
}

#pragma once

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/commands/command.h"
#include "support/fake_runtime.h"
#include "support/fake_shell.h"
#include "support/inline_pool.h"

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace ky::test {

// What one command call was answered with: how many answers reached the page
// (exactly one for every call) and the last one.
struct CommandOutcome {
    mutable std::mutex mutex; // guards everything below
    int answers { 0 }; // guarded by mutex
    bool ok { false }; // guarded by mutex
    std::string text; // guarded by mutex; the JSON text on success, the error text on failure

    int count() const
    {
        std::lock_guard lock(mutex);
        return answers;
    }
    bool succeeded() const
    {
        std::lock_guard lock(mutex);
        return answers == 1 && ok;
    }
    // The error text of a single failed answer, else a marker that fails comparisons.
    std::string error() const
    {
        std::lock_guard lock(mutex);
        if (answers != 1 || ok)
            return "<no single failure: " + std::to_string(answers) + " answers, last " + text + ">";
        return text;
    }
    // The parsed value of a single success, else a marker string.
    nlohmann::json value() const
    {
        std::lock_guard lock(mutex);
        if (answers != 1 || !ok)
            return "<no single success: " + std::to_string(answers) + " answers, last " + text + ">";
        return nlohmann::json::parse(text, nullptr, false);
    }
};

// A reply of command `name` that records its answers into `outcome`.
inline shell::Reply recording_reply(std::string const& name, std::shared_ptr<CommandOutcome> const& outcome)
{
    return shell::Reply(name, [outcome](bool ok, std::string text) {
        std::lock_guard lock(outcome->mutex);
        ++outcome->answers;
        outcome->ok = ok;
        outcome->text = std::move(text);
    });
}

// Calls `handler` as the command entry would for a call of `name` from window
// `label` of `app`; what it answered, at once or later, lands in the outcome.
inline std::shared_ptr<CommandOutcome> run_command(
    app::AppHandle app, void (*handler)(app::commands::Call&), std::string const& name, nlohmann::json args, std::string const& label)
{
    auto outcome = std::make_shared<CommandOutcome>();
    app::commands::Call call {
        .app = app,
        .label = label,
        .name = name,
        .args = std::move(args),
        .reply = recording_reply(name, outcome),
    };
    handler(call);
    return outcome;
}

// A headless program for command tests: the fake shell, an async runtime whose
// tasks run when the test says, and a pool that runs jobs at once.
class CommandHarness {
public:
    app::AppHandle app() { return { shell, runtime, pool }; }

    // Registers a default application state (no game data, no store).
    std::shared_ptr<app::AppState> manage_state()
    {
        auto state = std::make_shared<app::AppState>();
        (void)shell.state().manage(state); // a second call keeps the first, as the program does
        return shell.state().get<app::AppState>();
    }

    // A call of `name` from window `label`, answering into `outcome`.
    app::commands::Call call(std::string const& name, nlohmann::json args, std::shared_ptr<CommandOutcome> const& outcome, std::string const& label = "main")
    {
        return app::commands::Call {
            .app = app(),
            .label = label,
            .name = name,
            .args = std::move(args),
            .reply = recording_reply(name, outcome),
        };
    }

    // The shell's form of the same call, for the command entry.
    shell::CommandCall shell_call(std::string const& name, nlohmann::json args, std::shared_ptr<CommandOutcome> const& outcome, std::string const& label = "main")
    {
        auto call = this->call(name, std::move(args), outcome, label);
        return shell::CommandCall { .label = call.label, .name = call.name, .args = std::move(call.args), .reply = std::move(call.reply) };
    }

    shell::FakeShell shell;
    FakeRuntime runtime;
    InlinePool pool;
};

}

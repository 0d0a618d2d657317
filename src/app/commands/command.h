#pragma once

#include "app/app_handle.h"
#include "shell/reply.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ky::app::commands {

// How a command runs. Synchronous and inline commands read their arguments, run
// and reply on the UI thread inside the command entry; an asynchronous command is
// moved into a task on the async runtime, which reads the arguments there (so its
// argument errors come back from the task) and replies when its work is done.
enum class Kind : std::uint8_t {
    Synchronous,
    Asynchronous,
    Inline,
};

// One call of a command as its handler sees it. The label is the shell's, never
// the page's. The reply answers exactly once, from any thread.
struct Call {
    AppHandle app;
    std::string label;
    std::string name;
    nlohmann::json args; // the page's arguments; anything but an object has no keys
    shell::Reply reply;
};

// Reads the arguments, runs the body and answers call.reply (now, or later from
// a job's completion).
using Handler = void (*)(Call& call);

// Who may call a command: the meter's own pages, or plugin pages too (a plugin
// window, the dock or a widget; the plugin guard refuses them the rest).
enum class Audience : std::uint8_t {
    OwnPages,
    AlsoPlugins,
};

struct CommandRow {
    std::string_view name;
    Kind kind;
    Handler handler;
    Audience audience { Audience::OwnPages };
};

}

/*
 * Starts a program through posix_spawn with this process's environment. The descriptor closing,
 * signal mask and session are all described up front, so no code of this process runs in the child
 * between its creation and the new program.
 */
#include "platform/linux/spawn.h"

#include <csignal>
#include <fmt/format.h>
#include <spawn.h>

extern char** environ;

namespace ky::platform {

Result<pid_t> spawn_program(std::vector<std::string> const& argv, bool new_session)
{
    if (argv.empty())
        return Error("Nothing to start");
    // posix_spawn wants writable char pointers. They point into this copy, which must neither
    // change nor go away before the call.
    auto arguments = argv;
    std::vector<char*> pointers;
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (new_session)
        flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = 0;
    // The error comes back as the return value; errno is not what to read here.
    int error = ::posix_spawn(&pid, arguments[0].c_str(), &actions, &attributes, pointers.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return Error::from_errno(error, fmt::format("Could not start {}", arguments[0]));
    return pid;
}

}

#pragma once

#include "base/result.h"
#include "platform/unique_fd.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ky::shell {

// What a second start hands to the first.
struct SecondStart {
    std::vector<std::string> args;
    std::string working_folder;
};

// The hand-over message: one JSON object {"args": [...], "cwd": "..."}.
std::string encode_second_start(const SecondStart& start);
Result<SecondStart> decode_second_start(std::string_view text);

// One running program per name and user, through an abstract Unix socket whose
// name carries the user id (nothing is left on disk; the name goes away with the
// process). The first process listens on a thread of its own ("single-instance")
// and hands each second start to its callback; a later process sends its
// arguments there and learns that it should end.
class SingleInstance {
public:
    enum class Role {
        Primary,
        HandedOver,
    };

    // Primary: this process holds the name and `on_second_start` runs on the
    // listening thread for every later start. HandedOver: another process holds
    // it and has received `start`. An error when neither could be done.
    static Result<std::unique_ptr<SingleInstance>> acquire(std::string name, const SecondStart& start, std::function<void(SecondStart)> on_second_start);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return m_role; }

private:
    SingleInstance(Role role, platform::UniqueFd listen_fd, std::function<void(SecondStart)> on_second_start);
    void listen_loop(std::stop_token stop);

    Role m_role;
    platform::UniqueFd m_listen_fd;
    platform::UniqueFd m_wake_fd;
    std::function<void(SecondStart)> m_on_second_start;
    std::jthread m_thread;
};

}

/*
 * Lets the first start for a name and user hold an abstract Unix socket, while later starts send
 * it their arguments. acquire() tries to bind; if the name is taken, hand_over() connects, sends
 * one JSON message, closes its sending side and waits for "ok". In the holder, listen_loop()
 * serves one connection at a time on its own thread: it reads to the end, decodes, runs the
 * callback and only then acknowledges. An eventfd wakes that thread when the holder is destroyed.
 */
#include "shell/single_instance.h"

#include "logging/log.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ky::shell {

namespace {

constexpr std::size_t MAX_MESSAGE_BYTES = 1 << 20;
constexpr const char* ACKNOWLEDGEMENT = "ok";

sockaddr_un abstract_address(const std::string& name, socklen_t& length)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string full = fmt::format("{}-{}", name, getuid());
    std::size_t size = std::min(full.size(), sizeof(address.sun_path) - 1);
    // A leading NUL puts the name in the abstract namespace.
    std::memcpy(address.sun_path + 1, full.data(), size);
    // An abstract name is measured by this length, not ended by a NUL, so passing the whole
    // struct's size would make a different name. For "ky" and user 1000 the text is "ky-1000": 2
    // bytes of family, the leading NUL and 7 bytes give 10.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
    return address;
}

bool send_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; a plain send would raise
        // SIGPIPE and could end the process. A send may also take only part of the data, hence the
        // loop.
        ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads until the peer shuts its side, at most `limit` bytes; false past the limit.
bool read_all(int fd, std::string& out, std::size_t limit)
{
    char buffer[4096];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A receive timeout set on the socket ends up here too, so a silent peer counts as a
        // failure.
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // Checked before appending, so `out` never grows past the limit: with 64, a total of 64
        // bytes passes and 65 fails.
        if (out.size() + static_cast<std::size_t>(got) > limit)
            return false;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<void> hand_over(const std::string& name, const SecondStart& start)
{
    platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return Error::from_errno(errno, "Single instance: socket");
    int fd = socket.get();
    socklen_t length = 0;
    auto address = abstract_address(name, length);
    // Bounds each blocking call, not the whole exchange. The answer comes only after the holder's
    // callback has returned, so that callback must finish well within these 10 seconds.
    timeval timeout { .tv_sec = 10, .tv_usec = 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return Error::from_errno(errno, "Single instance: connect");
    // The shutdown that follows is what marks the end of the message: the holder reads until end
    // of stream, so without it both sides would wait until a timeout.
    bool sent = send_all(fd, encode_second_start(start));
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    bool read = sent && read_all(fd, answer, 64);
    socket.reset();
    if (!read || answer != ACKNOWLEDGEMENT)
        return Error("Single instance: the running program did not take the hand-over");
    return {};
}

}

std::string encode_second_start(const SecondStart& start)
{
    // Arguments and paths may hold any bytes on Linux; dump() would throw on invalid UTF-8 by
    // default, so such bytes are replaced and arrive changed.
    nlohmann::json message { { "args", start.args }, { "cwd", start.working_folder } };
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<SecondStart> decode_second_start(std::string_view text)
{
    // With exceptions off, bad JSON gives a discarded value. This runs on the noexcept listening
    // thread, where an escaping exception would end the process.
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return Error("Single instance: the hand-over is not a JSON object");
    auto args = message.find("args");
    auto cwd = message.find("cwd");
    if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string())
        return Error("Single instance: the hand-over lacks args or cwd");
    SecondStart start;
    for (const auto& arg : *args) {
        if (!arg.is_string())
            return Error("Single instance: an argument is not text");
        start.args.push_back(arg.get<std::string>());
    }
    start.working_folder = cwd->get<std::string>();
    return start;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(std::string name, const SecondStart& start, std::function<void(SecondStart)> on_second_start)
{
    // Twice: a holder that is just ending may refuse the connection after our bind failed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!socket)
            return Error::from_errno(errno, "Single instance: socket");
        socklen_t length = 0;
        auto address = abstract_address(name, length);
        if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) {
            if (::listen(socket.get(), 8) != 0)
                return Error::from_errno(errno, "Single instance: listen");
            // The callback is moved only on this returning path, so a second attempt still has it.
            return std::unique_ptr<SingleInstance>(new SingleInstance(Role::Primary, std::move(socket), std::move(on_second_start)));
        }
        // Saved before the socket is closed, as closing may overwrite errno.
        int error = errno;
        socket.reset();
        // Only a taken name leads to a hand-over; other bind errors would not be cured by a retry.
        if (error != EADDRINUSE)
            return Error::from_errno(error, "Single instance: bind");
        auto handed = hand_over(name, start);
        if (handed)
            return std::unique_ptr<SingleInstance>(new SingleInstance(Role::HandedOver, platform::UniqueFd(), nullptr));
        KY_DEBUG("{}", handed.error().message());
    }
    return Error("Single instance: another start holds the name but takes no hand-over");
}

SingleInstance::SingleInstance(Role role, platform::UniqueFd listen_fd, std::function<void(SecondStart)> on_second_start)
    : m_role(role)
    , m_listen_fd(std::move(listen_fd))
    , m_on_second_start(std::move(on_second_start))
{
    if (m_role != Role::Primary)
        return;
    // Must exist before the thread starts, because the loop polls it from its first round.
    m_wake_fd.reset(::eventfd(0, EFD_CLOEXEC));
    // The callback runs inside this noexcept lambda, so it must not throw.
    m_thread = std::jthread([this](std::stop_token stop) noexcept { listen_loop(stop); });
}

SingleInstance::~SingleInstance()
{
    // Only a Primary has a thread. The loop polls without a timeout, so the stop request alone
    // would go unnoticed; the write wakes it. A callback still running is waited for, so it must
    // not destroy this object itself: a thread cannot join itself.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        std::uint64_t one = 1;
        (void)!::write(m_wake_fd.get(), &one, sizeof one);
        m_thread.join();
    }
}

void SingleInstance::listen_loop(std::stop_token stop)
{
    pthread_setname_np(pthread_self(), "single-instance");
    while (!stop.stop_requested()) {
        pollfd fds[2] = { { m_listen_fd.get(), POLLIN, 0 }, { m_wake_fd.get(), POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            KY_WARN("Single instance: poll failed: {}", std::strerror(errno));
            return;
        }
        // Looked at before the listening socket, so shutting down wins over a connection that is
        // already waiting.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        platform::UniqueFd accepted(::accept4(m_listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted)
            continue;
        int client = accepted.get();
        // Connections are served in turn, so a client that stalls holds up the others; this limits
        // each wait for it.
        timeval timeout { .tv_sec = 5, .tv_usec = 0 };
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        // Only the same user can reach the name with a working peer; check it anyway.
        ucred credentials {};
        socklen_t size = sizeof credentials;
        bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
        std::string text;
        // Whatever fails from here on closes the connection without "ok", which the sender reports
        // as a hand-over not taken.
        if (same_user && read_all(client, text, MAX_MESSAGE_BYTES)) {
            auto start = decode_second_start(text);
            if (start) {
                // Acknowledged once taken, so a second start that ends has been heard.
                if (m_on_second_start)
                    m_on_second_start(std::move(*start));
                send_all(client, ACKNOWLEDGEMENT);
            } else {
                KY_WARN("{}", start.error().message());
            }
        }
    }
}

}

/*
 * Answers line-separated JSON requests from a Unix socket by driving the shell's windows. One
 * thread accepts a client, serves it until it leaves and only then accepts the next. For each line
 * it parses the request, and for work on a window it posts a task to the UI thread and waits on a
 * future for the reply text. The destructor relies on an order: request the stop, write to the
 * eventfd so that a blocked poll() returns, join the thread, then close the descriptors.
 */
#include "shell/gtk/testing/control_server.h"

#include "logging/log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>
#include <nlohmann/json.hpp>

namespace ky::shell::testing {

namespace {

// 4 << 20 is 4 * 1,048,576 = 4,194,304 bytes. The limit applies to all that is buffered for a
// client, so a line that never ends cannot grow the buffer without bound.
constexpr std::size_t MAX_REQUEST_BYTES = 4 << 20;

std::string reply_ok(const nlohmann::json& result)
{
    // An indent of -1 keeps the reply on one line, which the protocol needs. The replace handler
    // writes U+FFFD for invalid UTF-8, where the default handler would throw.
    return nlohmann::json { { "ok", true }, { "result", result } }.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reply_error(const std::string& text)
{
    return nlohmann::json { { "ok", false }, { "error", text } }.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool send_line(int fd, std::string line)
{
    // dump() escapes newlines inside strings, so this is the only raw newline in the reply and
    // marks its end.
    line.push_back('\n');
    std::string_view rest(line);
    while (!rest.empty()) {
        // send() may take only part of the text, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a vanished client into an error return; SIGPIPE would by default end the whole
        // program.
        ssize_t written = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string text_field(const nlohmann::json& request, const char* key)
{
    // A missing key and a value of another type both read as an empty string, so a label of 5
    // counts as no label.
    auto found = request.find(key);
    return found != request.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}

Result<std::unique_ptr<ControlServer>> ControlServer::start(gtk::GtkShell& shell, std::filesystem::path socket_path)
{
    platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return Error::from_errno(errno, "Test control: socket");
    int fd = socket.get();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = socket_path.string();
    // The comparison is >= because the terminating zero must fit too: where sun_path has 108
    // bytes, the longest path is 107.
    if (path.size() >= sizeof(address.sun_path))
        return Error(fmt::format("Test control: the socket path is too long: {}", path));
    // The extra byte copied is the terminating zero. The unlink after it removes a socket file
    // left by an earlier run, since bind() fails on a path that exists.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // The mode is narrowed before listen(), because until then connections are refused and nobody
    // can slip in under wider permissions. The chain stops at the first failure, so errno belongs
    // to the call that failed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0)
        return Error::from_errno(errno, "Test control: listen");
    return std::unique_ptr<ControlServer>(new ControlServer(shell, std::move(socket_path), std::move(socket)));
}

ControlServer::ControlServer(gtk::GtkShell& shell, std::filesystem::path socket_path, platform::UniqueFd listen_fd)
    : m_shell(shell)
    , m_control(shell)
    , m_socket_path(std::move(socket_path))
    , m_listen_fd(std::move(listen_fd))
    , m_wake_fd(::eventfd(0, EFD_CLOEXEC))
{
    // Started in the body, when the members that serve() reads are initialised. The lambda is
    // noexcept, so an exception escaping serve() ends the program.
    m_thread = std::jthread([this](std::stop_token stop) noexcept { serve(stop); });
}

ControlServer::~ControlServer()
{
    m_thread.request_stop();
    // An eventfd takes eight-byte writes. Nothing reads the counter back, so it stays readable and
    // ends serve_client() and then serve() with a single write.
    std::uint64_t one = 1;
    (void)!::write(m_wake_fd.get(), &one, sizeof one);
    // Joined before the descriptors are closed; otherwise their numbers could be reused while the
    // thread still polls them.
    m_thread.join();
    m_listen_fd.reset();
    m_wake_fd.reset();
    ::unlink(m_socket_path.c_str());
}

void ControlServer::serve(std::stop_token stop)
{
    pthread_setname_np(pthread_self(), "test-control");
    while (!stop.stop_requested()) {
        pollfd fds[2] = { { m_listen_fd.get(), POLLIN, 0 }, { m_wake_fd.get(), POLLIN, 0 } };
        // After an interruption by a signal both revents are 0, so the checks below fall through
        // to another round.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        platform::UniqueFd client(::accept4(m_listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client)
            continue;
        serve_client(client.get(), stop);
    }
}

void ControlServer::serve_client(int client, std::stop_token stop)
{
    std::string buffer;
    char chunk[4096];
    while (!stop.stop_requested()) {
        pollfd fds[2] = { { client, POLLIN, 0 }, { m_wake_fd.get(), POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means that the client closed its end; an unfinished last line is dropped without an
        // answer.
        if (got <= 0)
            return;
        buffer.append(chunk, static_cast<std::size_t>(got));
        if (buffer.size() > MAX_REQUEST_BYTES)
            return;
        // One recv() may bring several requests or a part of one. From "A, newline, B, newline, C"
        // the loop answers A and B, and C stays buffered until its newline arrives.
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!send_line(client, answer(line, stop)))
                return;
        }
    }
}

std::string ControlServer::answer(const std::string& line, std::stop_token stop)
{
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return reply_error("the request is not a JSON object");
    std::string op = text_field(request, "op");
    std::string label = text_field(request, "label");

    // The work runs on the UI thread; this thread waits for its answer.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    // Each copy of this callable shares the promise, so an answer that comes after the wait was
    // given up still has somewhere to go. set_value() throws on a second call, so a path may
    // deliver only once.
    auto deliver = [promise](std::string text) { promise->set_value(std::move(text)); };

    if (op == "windows") {
        m_shell.post([this, deliver] { deliver(reply_ok(m_control.list_windows())); });
    } else if (op == "eval") {
        std::string script = text_field(request, "script");
        m_shell.post([this, deliver, label, script] {
            m_control.evaluate_async(label, script, [deliver](Result<std::string> result) {
                if (!result) {
                    deliver(reply_error(result.error().message()));
                    return;
                }
                // The result is JSON text; parsing it puts the value itself in the reply, so the
                // text 3 is sent as the number 3 and not as a quoted string.
                auto value = nlohmann::json::parse(*result, nullptr, false);
                deliver(value.is_discarded() ? reply_error("the script's result is not JSON") : reply_ok(value));
            });
        });
    } else if (op == "snapshot") {
        m_shell.post([this, deliver, label] {
            m_control.snapshot_async(label, [deliver](Result<std::vector<std::uint8_t>> png) {
                if (!png) {
                    deliver(reply_error(png.error().message()));
                    return;
                }
                gchar* encoded = g_base64_encode(png->data(), png->size());
                std::string text = encoded;
                g_free(encoded);
                deliver(reply_ok(text));
            });
        });
    } else if (op == "emit") {
        std::string event = text_field(request, "event");
        nlohmann::json payload = request.contains("payload") ? request["payload"] : nlohmann::json();
        // Nothing is posted or awaited here, and send_event() reports nothing back, so the null
        // result does not tell whether a page received the event.
        m_control.send_event(label, event, payload);
        return reply_ok(nullptr);
    } else {
        return reply_error(fmt::format("unknown operation: {}", op));
    }

    // A script may end the program (quit_app): the main loop then stops before the
    // answer comes, and the shell's teardown waits for this thread, so the wait
    // gives up as soon as the server is asked to stop.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (stop.stop_requested())
            return reply_error("the program is closing");
        if (std::chrono::steady_clock::now() >= deadline)
            return reply_error("the UI thread did not answer in time");
    }
    return future.get();
}

}

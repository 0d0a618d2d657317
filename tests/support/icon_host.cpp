/*
 * Serves a fixed map of files over HTTP on a loopback port and counts the requests by path. The
 * constructor binds the socket and starts one thread, which accepts clients and answers them one
 * after another until the destructor stops it. The files never change after construction and are
 * read without a lock, while the counts are shared with the calling threads under the mutex.
 */
#include "support/icon_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ky::test {

std::string tiny_png()
{
    static const unsigned char bytes[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06,
        0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d,
        0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
    return std::string(reinterpret_cast<char const*>(bytes), sizeof bytes);
}

// Packs three bytes into 24 bits and cuts them into four 6-bit digits; one or two bytes left over
// are padded with "=". The single byte "M" (77) gives the digits 19 and 16, so "TQ==".
std::string base64(std::string const& bytes)
{
    static char const digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    // Adding to the index rather than subtracting from the unsigned size keeps inputs shorter than
    // three bytes from wrapping around.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned const n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        text += { digits[(n >> 18) & 63], digits[(n >> 12) & 63], digits[(n >> 6) & 63], digits[n & 63] };
    }
    if (i + 1 == bytes.size()) {
        unsigned const n = static_cast<unsigned char>(bytes[i]) << 16;
        text += { digits[(n >> 18) & 63], digits[(n >> 12) & 63], '=', '=' };
    } else if (i + 2 == bytes.size()) {
        unsigned const n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        text += { digits[(n >> 18) & 63], digits[(n >> 12) & 63], digits[(n >> 6) & 63], '=' };
    }
    return text;
}

IconHost::IconHost(std::map<std::string, std::string> files)
    : m_files(std::move(files))
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port was left 0, so the system picks a free one and `getsockname` reads it back. On a
    // failure the port stays 0, `ready` answers false and no thread starts.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_fd, 16) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this]() noexcept { serve(); });
}

IconHost::~IconHost()
{
    // The order matters: the thread has to be joined before the socket is closed, since its loop
    // still polls that descriptor.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

int IconHost::requests(std::string const& path) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_requests.find(path);
    return found == m_requests.end() ? 0 : found->second;
}

void IconHost::forget_requests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

int IconHost::all_requests() const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (auto const& [path, n] : m_requests)
        count += n;
    return count;
}

void IconHost::serve() noexcept
{
    while (!m_stop) {
        pollfd waiting { m_fd, POLLIN, 0 };
        // The 50 ms timeout bounds how long an idle loop takes to notice the stop flag.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void IconHost::answer(int client) noexcept
{
    std::string request;
    char buffer[2048];
    // Reads up to the blank line that ends the headers; a request body is not waited for. The size
    // limit stops a request whose headers never end.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        pollfd readable { client, POLLIN, 0 };
        // A client silent for two seconds is dropped without a reply, because it holds up the only
        // serving thread.
        if (::poll(&readable, 1, 2000) <= 0)
            return;
        ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    auto const first_space = request.find(' ');
    auto const second_space = request.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos)
        return;
    std::string const method = request.substr(0, first_space);
    // For "GET /a.png HTTP/1.1" the spaces are at 3 and 10, so the path is the 6 characters from
    // 4. A query string stays part of it, both for the lookup and the count.
    std::string const path = request.substr(first_space + 1, second_space - first_space - 1);
    std::string head;
    std::string body;
    auto file = m_files.find(path);
    {
        // Counted before the reply goes out, so a test that has its answer finds the request in
        // the counts. Paths answered with 404 count too.
        std::lock_guard lock(m_mutex);
        ++m_requests[path];
    }
    if (method == "GET" && file != m_files.end()) {
        body = file->second;
        head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
    } else {
        body = "not here";
        head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
    }
    head += "Access-Control-Allow-Origin: *\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    std::string const reply = head + body;
    std::size_t sent = 0;
    // One send may take only part of the reply, so the rest is sent from where it stopped.
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end the
    // process.
    while (sent < reply.size()) {
        ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

}

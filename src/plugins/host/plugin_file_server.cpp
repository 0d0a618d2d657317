/*
 * Answers plugin file requests on an executor, a limited number at a time. serve wraps a request
 * in a Pending and either takes a slot and posts it or queues it; run answers it, then hands its
 * slot to the oldest waiting request or gives the slot back. A Pending that goes away unanswered
 * answers itself from its destructor.
 */
#include "plugins/host/plugin_file_server.h"

#include "blocking/logged_call.h"

#include <optional>
#include <utility>

namespace ky::plugins {

class PluginFileServer::Pending {
public:
    Pending(shell::SchemeRequest request, shell::SchemeResponder responder)
        : m_path(std::move(request.path))
        , m_responder(std::move(responder))
    {
    }

    Pending(Pending const&) = delete;
    Pending& operator=(Pending const&) = delete;

    ~Pending()
    {
        // An exception leaving a destructor ends the process, so this answer goes through the
        // error-logging call.
        if (!m_answered)
            blocking::call_logging_errors([&] { m_responder.respond(not_found_response(m_path)); }, "Answering a plugin file request");
    }

    std::string const& path() const { return m_path; }

    void answer(shell::SchemeResponse response)
    {
        // Set before responding, so that a respond that throws is not followed by a second answer
        // from the destructor.
        m_answered = true;
        m_responder.respond(std::move(response));
    }

private:
    std::string m_path;
    shell::SchemeResponder m_responder;
    bool m_answered { false };
};

std::shared_ptr<PluginFileServer> PluginFileServer::create(Executor& executor, FolderLookup folders, std::size_t reads_in_flight)
{
    return std::shared_ptr<PluginFileServer>(new PluginFileServer(executor, std::move(folders), reads_in_flight));
}

// A limit of 0 becomes 1; with 0, serve would queue every request and nothing would start the
// queue.
PluginFileServer::PluginFileServer(Executor& executor, FolderLookup folders, std::size_t reads_in_flight)
    : m_executor(executor)
    , m_folders(std::move(folders))
    , m_reads_in_flight(reads_in_flight == 0 ? 1 : reads_in_flight)
{
}

void PluginFileServer::serve(shell::SchemeRequest request, shell::SchemeResponder responder)
{
    auto pending = std::make_shared<Pending>(std::move(request), std::move(responder));
    {
        std::lock_guard lock(m_mutex);
        if (m_running >= m_reads_in_flight) {
            m_waiting.push_back(std::move(pending));
            return;
        }
        ++m_running;
    }
    post(std::move(pending));
}

std::size_t PluginFileServer::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size();
}

void PluginFileServer::post(std::shared_ptr<Pending> pending)
{
    // The job keeps the server alive; a job dropped unrun takes its request's
    // 404 with it as it goes.
    m_executor.post([self = shared_from_this(), pending = std::move(pending)] { self->run(*pending); });
}

void PluginFileServer::run(Pending& pending)
{
    // serve_plugin_file runs before answer is entered, so if it throws, m_answered stays false and
    // the destructor sends the 404.
    blocking::call_logging_errors([&] { pending.answer(serve_plugin_file(pending.path(), m_folders)); }, "Serving a plugin file");

    std::shared_ptr<Pending> next;
    {
        std::lock_guard lock(m_mutex);
        // The count drops only when nothing waits; otherwise the slot passes to `next` and
        // m_running stays as it is.
        if (m_waiting.empty()) {
            --m_running;
        } else {
            next = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
    }
    if (next)
        post(std::move(next));
}

}

#pragma once

#include "blocking/async_runtime.h"
#include "cdn/http_client.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ky::test {

// One scripted answer of FakeTransport: the head (none: the request fails
// before it), the body's chunks, and how the request ends after them.
struct ScriptedResponse {
    std::optional<cdn::HttpHead> head;
    std::vector<std::string> chunks;
    Result<void> end {};
};

// A transport that answers each request with the next scripted response, at
// once on the sending thread, and records the requests. Its delay runs on the
// runtime the test gives, so the waits between requests are the test's to move.
// A request past the script fails with "no more answers". After hold_requests()
// a request waits instead, as one the server has not answered yet, until the
// test answers it with answer_held().
class FakeTransport final : public cdn::Transport {
public:
    explicit FakeTransport(blocking::AsyncRuntime& runtime)
        : m_delay(runtime)
    {
    }

    void script(ScriptedResponse response)
    {
        std::lock_guard lock(m_mutex);
        m_script.push_back(std::move(response));
    }

    std::vector<cdn::HttpRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    void hold_requests()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }

    // Blocks until `count` requests wait for their answer.
    void wait_for_held(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_held_changed.wait(lock, [&] { return m_held.size() >= count; });
    }

    // Answers the oldest waiting request with the next scripted response, on the
    // calling thread. Needs a waiting request.
    void answer_held()
    {
        cdn::ResponseHandlers handlers;
        {
            std::lock_guard lock(m_mutex);
            handlers = std::move(m_held.front());
            m_held.pop_front();
        }
        answer(std::move(handlers));
    }

    void send(cdn::HttpRequest request, cdn::ResponseHandlers handlers) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            if (m_hold) {
                m_held.push_back(std::move(handlers));
                m_held_changed.notify_all();
                return;
            }
        }
        answer(std::move(handlers));
    }

    cdn::Delay const& delay() const override { return m_delay; }

private:
    void answer(cdn::ResponseHandlers handlers)
    {
        std::optional<ScriptedResponse> response;
        {
            std::lock_guard lock(m_mutex);
            if (!m_script.empty()) {
                response = std::move(m_script.front());
                m_script.pop_front();
            }
        }
        if (!response)
            return handlers.on_end(Error("no more answers"));
        if (response->head) {
            if (auto head = handlers.on_head(*response->head); !head)
                return handlers.on_end(head);
            for (auto const& chunk : response->chunks) {
                auto const* bytes = reinterpret_cast<std::uint8_t const*>(chunk.data());
                if (auto body = handlers.on_body(std::span(bytes, chunk.size())); !body)
                    return handlers.on_end(body);
            }
        }
        handlers.on_end(response->end);
    }

    cdn::Delay m_delay;
    mutable std::mutex m_mutex;
    std::condition_variable m_held_changed;
    bool m_hold { false }; // guarded by m_mutex
    std::deque<cdn::ResponseHandlers> m_held; // guarded by m_mutex
    std::deque<ScriptedResponse> m_script;
    std::vector<cdn::HttpRequest> m_requests;
};

}

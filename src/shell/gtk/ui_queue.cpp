/*
 * Runs tasks from any thread on GLib's default main context, in posting order. post() appends
 * under the mutex and attaches an idle source if none is pending; drain() empties the deque and
 * lets the source go, so a later post() attaches a new one. close() removes the source and runs
 * the leftovers itself.
 */
#include "shell/gtk/ui_queue.h"

#include "logging/log.h"

#include <exception>
#include <utility>

#include <glib.h>

namespace ky::shell::gtk {

bool is_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

UiQueue::~UiQueue()
{
    // The pending drain must not outlive the queue it points at.
    if (m_source) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
    }
}

bool UiQueue::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    m_tasks.push_back(std::move(task));
    if (!m_source) {
        // One idle source drains the whole queue, so tasks keep their order.
        m_source = g_idle_source_new();
        // Idle sources start at a lower priority, where steady event traffic could hold the tasks
        // back.
        g_source_set_priority(m_source, G_PRIORITY_DEFAULT);
        g_source_set_callback(m_source, &UiQueue::drain, this, nullptr);
        g_source_attach(m_source, g_main_context_default());
    }
    return true;
}

void UiQueue::close()
{
    GSource* source = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        source = std::exchange(m_source, nullptr);
    }
    if (source) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    // Tasks already queued still run, so callers waiting on them get their answer.
    run_queued();
}

int UiQueue::drain(void* self)
{
    auto* queue = static_cast<UiQueue*>(self);
    queue->run_queued();
    std::lock_guard lock(queue->m_mutex);
    // A task posted after run_queued() found the deque empty saw m_source still set and attached
    // nothing, so this source must stay for it.
    if (!queue->m_tasks.empty())
        return G_SOURCE_CONTINUE;
    if (queue->m_source) {
        g_source_unref(queue->m_source);
        queue->m_source = nullptr;
    }
    return G_SOURCE_REMOVE;
}

void UiQueue::run_queued()
{
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // The mutex is free here, so a task may itself call post(). Exceptions stop here because
        // they must not unwind through GLib's C frames.
        try {
            task();
        } catch (const std::exception& error) {
            KY_ERROR("A task on the UI thread failed: {}", error.what());
        } catch (...) {
            KY_ERROR("A task on the UI thread failed");
        }
    }
}

}

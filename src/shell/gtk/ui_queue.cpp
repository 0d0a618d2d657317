#include "shell/gtk/ui_queue.h"

#include "logging/log.h"

#include <exception>

#include <glib.h>

namespace ky::shell::gtk {

bool is_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

void UiQueue::post(std::function<void()> task)
{
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        schedule = !m_scheduled;
        m_scheduled = true;
    }
    if (schedule) {
        // One idle source drains the whole queue, so tasks keep their order.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, &UiQueue::drain, this, nullptr);
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
    }
}

int UiQueue::drain(void* self)
{
    auto* queue = static_cast<UiQueue*>(self);
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(queue->m_mutex);
            if (queue->m_tasks.empty()) {
                queue->m_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            task = std::move(queue->m_tasks.front());
            queue->m_tasks.pop_front();
        }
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

#pragma once

#include "windows/plugin_seam.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ky::test {

// What a recording plugin seam answers, set by the test before the code under
// test asks.
struct PluginAnswers {
    std::vector<std::string> with_permission;
    std::vector<std::string> shown_in_menus;
    bool own_window_focused { false };
    std::vector<std::string> hide_unfocused;
    std::vector<std::string> widgets_locked; // the plugins whose widgets start locked
};

// A plugin seam that records what the program sends to the plugins and
// answers the questions with what the test sets. Installed for the life of
// the object; the seam before it returns afterwards. Any thread.
class RecordingPluginSeam final : public windows::PluginSeam {
public:
    struct Sent {
        std::string event;
        nlohmann::json data;
    };

    using Answers = PluginAnswers;

    static std::shared_ptr<RecordingPluginSeam> install(Answers answers = {})
    {
        auto seam = std::shared_ptr<RecordingPluginSeam>(new RecordingPluginSeam(std::move(answers)));
        seam->m_previous = windows::install_plugin_seam(seam);
        return seam;
    }

    // Puts the seam before this one back.
    void uninstall() { (void)windows::install_plugin_seam(std::exchange(m_previous, nullptr)); }

    void broadcast(std::string const& event, nlohmann::json const& data) override { record(m_broadcasts, event, data); }
    void send_to_widgets(std::string const& event, nlohmann::json const& data) override { record(m_to_widgets, event, data); }
    std::vector<std::string> ids_with_permission(std::string_view) const override { return m_answers.with_permission; }
    void send_game_menu(windows::GameMenuState state) override
    {
        std::lock_guard lock(m_mutex);
        m_game_menus.push_back(state);
    }
    bool shown_in_menus(std::string const& label) const override
    {
        return std::find(m_answers.shown_in_menus.begin(), m_answers.shown_in_menus.end(), label) != m_answers.shown_in_menus.end();
    }
    bool own_window_focused() const override { return m_answers.own_window_focused; }
    std::vector<std::string> hide_unfocused_plugins() const override { return m_answers.hide_unfocused; }
    void toggle_plugin_windows() override
    {
        std::lock_guard lock(m_mutex);
        ++m_plugin_window_toggles;
    }
    void apply_widget_locks() override
    {
        std::lock_guard lock(m_mutex);
        ++m_widget_lock_applies;
        m_widget_steps.push_back("apply_widget_locks");
    }

    void open_layout_stand_ins() override { note("open_layout_stand_ins"); }
    void end_layout_edit() override { note("end_layout_edit"); }
    void set_widgets_locked(std::string const& id, bool locked) override
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_widgets_locked, id);
        if (locked)
            m_widgets_locked.push_back(id);
        m_widget_steps.push_back((locked ? "lock " : "unlock ") + id);
    }
    bool widgets_locked(std::string const& id) const override
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_widgets_locked.begin(), m_widgets_locked.end(), id) != m_widgets_locked.end();
    }

    std::vector<Sent> broadcasts() const { return copy(m_broadcasts); }
    // The widget steps of layout editing and of locking, in order:
    // "open_layout_stand_ins", "end_layout_edit", "apply_widget_locks",
    // "lock {id}", "unlock {id}".
    std::vector<std::string> widget_steps() const
    {
        std::lock_guard lock(m_mutex);
        return m_widget_steps;
    }
    std::vector<Sent> to_widgets() const { return copy(m_to_widgets); }
    std::vector<windows::GameMenuState> game_menus() const
    {
        std::lock_guard lock(m_mutex);
        return m_game_menus;
    }
    int plugin_window_toggles() const
    {
        std::lock_guard lock(m_mutex);
        return m_plugin_window_toggles;
    }
    int widget_lock_applies() const
    {
        std::lock_guard lock(m_mutex);
        return m_widget_lock_applies;
    }

private:
    explicit RecordingPluginSeam(Answers answers)
        : m_answers(std::move(answers))
        , m_widgets_locked(m_answers.widgets_locked)
    {
    }

    void note(std::string step)
    {
        std::lock_guard lock(m_mutex);
        m_widget_steps.push_back(std::move(step));
    }

    void record(std::vector<Sent>& list, std::string const& event, nlohmann::json const& data)
    {
        std::lock_guard lock(m_mutex);
        list.push_back({ event, data });
    }
    std::vector<Sent> copy(std::vector<Sent> const& list) const
    {
        std::lock_guard lock(m_mutex);
        return list;
    }

    Answers const m_answers;
    std::shared_ptr<windows::PluginSeam> m_previous;
    mutable std::mutex m_mutex;
    std::vector<Sent> m_broadcasts; // guarded by m_mutex
    std::vector<Sent> m_to_widgets; // guarded by m_mutex
    std::vector<windows::GameMenuState> m_game_menus; // guarded by m_mutex
    int m_plugin_window_toggles { 0 }; // guarded by m_mutex
    int m_widget_lock_applies { 0 }; // guarded by m_mutex
    std::vector<std::string> m_widgets_locked; // guarded by m_mutex
    std::vector<std::string> m_widget_steps; // guarded by m_mutex
};

// Installs a recording seam for one scope.
class ScopedPluginSeam {
public:
    explicit ScopedPluginSeam(PluginAnswers answers = {})
        : m_seam(RecordingPluginSeam::install(std::move(answers)))
    {
    }
    ~ScopedPluginSeam() { m_seam->uninstall(); }
    ScopedPluginSeam(ScopedPluginSeam const&) = delete;
    ScopedPluginSeam& operator=(ScopedPluginSeam const&) = delete;

    RecordingPluginSeam& operator*() const { return *m_seam; }
    RecordingPluginSeam* operator->() const { return m_seam.get(); }

private:
    std::shared_ptr<RecordingPluginSeam> m_seam;
};

}

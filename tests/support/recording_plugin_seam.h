#pragma once

#include "windows/plugin_seam.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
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
    // A plugin's page hears it under the plugin's id as the event.
    void send_to_plugin(std::string const& id, nlohmann::json const& payload) override { record(m_to_plugins, id, payload); }
    // Every plugin with a permission is named by its id.
    std::optional<std::string> plugin_name(std::string const& id) const override
    {
        if (std::find(m_answers.with_permission.begin(), m_answers.with_permission.end(), id) == m_answers.with_permission.end())
            return std::nullopt;
        return id;
    }

    std::vector<Sent> broadcasts() const { return copy(m_broadcasts); }
    std::vector<Sent> to_widgets() const { return copy(m_to_widgets); }
    // What the plugins' own pages heard, in order: the plugin's id and the payload.
    std::vector<Sent> to_plugins() const { return copy(m_to_plugins); }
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

private:
    explicit RecordingPluginSeam(Answers answers)
        : m_answers(std::move(answers))
    {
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
    std::vector<Sent> m_to_plugins; // guarded by m_mutex
    std::vector<windows::GameMenuState> m_game_menus; // guarded by m_mutex
    int m_plugin_window_toggles { 0 }; // guarded by m_mutex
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

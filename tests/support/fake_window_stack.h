#pragma once

#include "platform/window_stack.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ky::test {

// A desktop made of facts: windows by id, their stacking order, titles and
// programs, with the put-on-top requests it was asked.
class FakeWindowStack final : public window_stack::Desktop {
public:
    std::map<std::uint64_t, window_stack::WindowFacts> windows;
    std::vector<std::uint64_t> stacking; // bottom first
    std::map<std::uint64_t, std::string> titles;
    std::map<std::uint32_t, std::string> programs;
    std::vector<std::uint64_t> put_on_top_requests;
    bool refuse_put_on_top { false };

    // Adds a window at the top of the stacking order.
    void add(std::uint64_t id, window_stack::WindowFacts facts, std::string title = {})
    {
        windows[id] = facts;
        stacking.push_back(id);
        titles[id] = std::move(title);
    }

    std::optional<window_stack::WindowFacts> facts(std::uint64_t window) override
    {
        auto found = windows.find(window);
        if (found == windows.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<std::vector<std::uint64_t>> windows_above(std::uint64_t window) override
    {
        auto ours = std::find(stacking.begin(), stacking.end(), window);
        if (ours == stacking.end())
            return std::nullopt;
        return std::vector<std::uint64_t>(ours + 1, stacking.end());
    }
    std::string title(std::uint64_t window) override { return titles[window]; }
    std::optional<std::string> image_path(std::uint32_t pid) override
    {
        auto found = programs.find(pid);
        if (found == programs.end())
            return std::nullopt;
        return found->second;
    }
    Result<void> put_on_top(std::uint64_t window) override
    {
        put_on_top_requests.push_back(window);
        if (refuse_put_on_top)
            return Error("refused");
        return {};
    }
};

// A plain window of another program: shown, takes the pointer, on this desktop.
inline window_stack::WindowFacts shown_window(window_stack::Area area, std::uint32_t pid = 500)
{
    return window_stack::WindowFacts { .visible = true, .pid = pid, .area = area };
}

}

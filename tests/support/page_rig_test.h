#pragma once

#include "support/page_rig.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ky::test {

// What a page suite's rig differs in from the program's own.
struct PageRigOptions {
    // The asset origin that the pages' policy and start-up script name as the
    // icon host in place of the built one (a loopback server).
    std::optional<std::string> asset_origin;
    // Variables set while the suite's display and window manager start (such as
    // XDG_CONFIG_HOME for the window manager's own settings), put back after.
    std::map<std::string, std::string> environment;
};

// The fixture of a page suite: one virtual display for the suite and a fresh page rig for each
// test. A suite with options defines its own SetUpTestSuite calling start_suite(). A suite that
// adds to SetUp calls this one first and stops on its fatal failure.
class PageRigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_suite({}); }
    static void TearDownTestSuite()
    {
        s_display.reset();
        s_options = {};
    }

    static void start_suite(PageRigOptions options)
    {
        std::map<std::string, std::optional<std::string>> kept;
        for (auto const& [name, value] : options.environment) {
            char const* before = std::getenv(name.c_str());
            kept[name] = before ? std::optional<std::string>(before) : std::nullopt;
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        s_display = std::make_unique<VirtualDisplay>();
        for (auto const& [name, value] : kept) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        s_options = std::move(options);
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        auto rig = PageRig::create(s_options.asset_origin);
        ASSERT_TRUE(rig) << rig.error().message();
        m_rig = std::move(*rig);
    }

    void TearDown() override { m_rig.reset(); }

    static inline std::unique_ptr<VirtualDisplay> s_display;
    static inline PageRigOptions s_options;
    std::unique_ptr<PageRig> m_rig;
};

}

#pragma once

#include "support/page_rig.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <memory>

namespace ky::test {

// The fixture of a page suite: one virtual display for the suite and a fresh page rig for each
// test. A suite that adds to SetUp calls this one first and stops on its fatal failure.
class PageRigTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = std::make_unique<VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        auto rig = PageRig::create();
        ASSERT_TRUE(rig) << rig.error().message();
        m_rig = std::move(*rig);
    }

    void TearDown() override { m_rig.reset(); }

    static inline std::unique_ptr<VirtualDisplay> s_display;
    std::unique_ptr<PageRig> m_rig;
};

}

#include "app/update_rate.h"

#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>

namespace ky::app {
namespace {

TEST(UpdateRate, takes_only_the_four_rates_and_falls_back_to_200)
{
    struct Case {
        char const* name;
        std::optional<char const*> value;
        std::uint32_t rate;
    };
    Case const cases[] = {
        { "missing", std::nullopt, 200 },
        { "empty", "", 200 },
        { "not a number", "fast", 200 },
        { "a rate not offered", "300", 200 },
        { "100", "100", 100 },
        { "250 with white space", " 250\t", 250 },
        { "250 with a plus sign", "+250", 250 },
        { "500", "500", 500 },
        { "negative", "-100", 200 },
        { "two signs", "+-100", 200 },
        { "trailing text", "100ms", 200 },
        { "larger than 32 bits", "4294967396", 200 },
    };
    test::TempDir folder;
    test::ManualExecutor saves;
    auto settings = config::Settings::load(folder.path(), saves, std::nullopt);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        settings->clear();
        if (c.value)
            settings->set("dpsMeter.updateRateMs", *c.value);
        EXPECT_EQ(update_rate_ms(*settings), c.rate);
    }
}

}
}

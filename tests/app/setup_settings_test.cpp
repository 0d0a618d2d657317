/*
 * Checks how three things are read from stored settings text: the main window's height, the device
 * chosen by hand and the meter's place. Each test walks a table, fills one shared Settings object
 * through with() and compares what the reader returns. The readers differ in strictness: the
 * height is trimmed and falls back to 0, the device name keeps its blanks, and one bad coordinate
 * drops the whole place.
 */
#include "app/setup_settings.h"

#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace ky::app {
namespace {

class SetupSettings : public ::testing::Test {
protected:
    // Clears first, so that a key set for one row cannot leak into the next. The reference is to
    // the fixture's own object, so the next call changes what an earlier result shows.
    config::Settings& with(std::map<std::string, std::string> const& values)
    {
        m_settings->clear();
        for (auto const& [key, value] : values)
            m_settings->set(key, value);
        return *m_settings;
    }

    // The folder and the executor stand before the settings because members are initialized in
    // this order, and the settings are loaded from both.
    test::TempDir m_folder;
    test::ManualExecutor m_saves;
    std::shared_ptr<config::Settings> m_settings { config::Settings::load(m_folder.path(), m_saves, std::nullopt) };
};

TEST_F(SetupSettings, main_window_height_reads_a_trimmed_signed_number_or_gives_0)
{
    // 2147483648 is one more than the largest signed 32-bit number, so it gives 0 and is neither
    // wrapped nor clamped.
    struct Case {
        char const* name;
        std::optional<char const*> value;
        std::int32_t height;
    } const cases[] = {
        { "missing", std::nullopt, 0 },
        { "blanks around", " 700\t", 700 },
        { "plus", "+700", 700 },
        { "negative kept", "-5", -5 },
        { "not a number", "tall", 0 },
        { "fraction", "700.5", 0 },
        { "past 32 bits", "2147483648", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> values;
        // A row without a value leaves the key out, which is not the same as storing an empty
        // text.
        if (c.value)
            values["window.h"] = *c.value;
        EXPECT_EQ(main_window_height(with(values)), c.height);
    }
}

TEST_F(SetupSettings, the_hand_chosen_device_needs_auto_detection_off_and_a_name)
{
    // Detection is off only when the stored text is exactly false, so a missing key and False both
    // hide the device.
    struct Case {
        char const* name;
        std::map<std::string, std::string> values;
        std::optional<std::string> device;
    } const cases[] = {
        { "auto detection on by default", { { "dpsMeter.manualDevice", "eth0" } }, std::nullopt },
        { "off with a device", { { "dpsMeter.autoDetectDevice", "false" }, { "dpsMeter.manualDevice", "eth0" } }, "eth0" },
        { "the value is passed untrimmed", { { "dpsMeter.autoDetectDevice", "false" }, { "dpsMeter.manualDevice", " eth0 " } }, " eth0 " },
        { "blanks only", { { "dpsMeter.autoDetectDevice", "false" }, { "dpsMeter.manualDevice", "  " } }, std::nullopt },
        { "False is not false", { { "dpsMeter.autoDetectDevice", "False" }, { "dpsMeter.manualDevice", "eth0" } }, std::nullopt },
        { "off without a device", { { "dpsMeter.autoDetectDevice", "false" } }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manual_device(with(c.values)), c.device);
    }
}

TEST_F(SetupSettings, the_meter_place_needs_both_coordinates_untrimmed)
{
    // Unlike the height, a coordinate is not trimmed: " 100" is refused here, while " 700\t" gives
    // 700 above. A plus sign is still accepted, so +1 gives 1.
    struct Case {
        char const* name;
        std::map<std::string, std::string> values;
        std::optional<shell::Point> place;
    } const cases[] = {
        { "both", { { "window.x", "100" }, { "window.y", "-50" } }, shell::Point { 100, -50 } },
        { "signs", { { "window.x", "+1" }, { "window.y", "-32000" } }, shell::Point { 1, -32000 } },
        { "y missing", { { "window.x", "100" } }, std::nullopt },
        { "blank around x", { { "window.x", " 100" }, { "window.y", "5" } }, std::nullopt },
        { "not a number", { { "window.x", "left" }, { "window.y", "5" } }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(given_meter_place(with(c.values)), c.place);
    }
}

}
}

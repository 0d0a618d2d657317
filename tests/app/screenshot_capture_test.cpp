/*
 * Checks the way of a screenshot from the request to its two results, an image on the clipboard
 * and a PNG file. The first tests call the helpers for the file name, the folder and the writing
 * on their own. The TakeScreenshot tests then run the whole path with a fake shell, which knows
 * the windows' places, and a fake screen, which records the rectangle it was asked to read.
 * Clipboard and file succeed or fail separately, so the tests look at both.
 */
#include "app/screenshot_capture.h"

#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ky::app {
namespace {

using screenshot::Image;
using screenshot::ScreenRect;

std::tm noon_on_12_december()
{
    std::tm time {};
    // std::tm counts years from 1900 and months from 0, so 126 and 11 stand for December 2026.
    // With the time 20:15:03 this gives the 20261212_201503 in the default name.
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 12;
    time.tm_hour = 20;
    time.tm_min = 15;
    time.tm_sec = 3;
    return time;
}

TEST(ScreenshotCapture, a_page_given_name_is_used_only_when_it_is_a_safe_file_name)
{
    std::string const DEFAULT = "PELMORA_20261212_201503.png";
    // A refused name is replaced as a whole and never repaired: "a/b" becomes the default, not
    // "b". The one thing added to an accepted name is the extension, so "fight.jpg" becomes
    // "fight.jpg.png", while "fight.PNG" already counts as a PNG.
    struct Case {
        char const* name;
        std::optional<std::string> requested;
        std::string expected;
    } const cases[] = {
        { "absent", std::nullopt, DEFAULT },
        { "page's own form", "PELMORA_20260101_000000.png", "PELMORA_20260101_000000.png" },
        { "no extension", "fight", "fight.png" },
        { "upper-case extension kept", "fight.PNG", "fight.PNG" },
        { "other extension gets png", "fight.jpg", "fight.jpg.png" },
        { "blank", " \t ", DEFAULT },
        { "empty", "", DEFAULT },
        { "slash", "a/b", DEFAULT },
        { "leading slash", "/etc/passwd", DEFAULT },
        { "colon", "c:shot", DEFAULT },
        { "backslash", "a\\b", DEFAULT },
        { "two dots", "..", DEFAULT },
        { "two dots inside", "a..png", DEFAULT },
        { "control character", std::string("shot\x01", 5), DEFAULT },
        { "newline", "shot\nname", DEFAULT },
        { "ends in a dot", "shot.", DEFAULT },
        { "ends in a space", "shot ", DEFAULT },
        { "reserved device", "CON", DEFAULT },
        { "reserved device with extension", "com1.png", DEFAULT },
        { "not UTF-8", std::string("\xFF\xFE"), DEFAULT },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screenshot_file_name(c.requested, noon_on_12_december()), c.expected);
    }
}

TEST(ScreenshotCapture, only_the_folder_picked_in_our_dialog_or_the_default_is_written_to)
{
    std::filesystem::path const picked = "/home/ann/Shots";
    std::filesystem::path const fallback = "/home/ann/Pictures/Kyrdane DPS Meter";
    // The requested text never becomes a path by itself; it has to match the picked folder
    // exactly, so a trailing slash or a leading space is enough to miss. After a miss comes the
    // default folder, and "." when that is absent or empty.
    struct Case {
        char const* name;
        std::optional<std::string> requested;
        std::optional<std::filesystem::path> chosen;
        std::optional<std::filesystem::path> default_folder;
        std::filesystem::path expected;
    } const cases[] = {
        { "the picked folder", "/home/ann/Shots", picked, fallback, picked },
        { "another folder", "/etc", picked, fallback, fallback },
        { "the picked folder with a trailing slash", "/home/ann/Shots/", picked, fallback, fallback },
        { "the picked folder padded", " /home/ann/Shots", picked, fallback, fallback },
        { "blank", "  ", picked, fallback, fallback },
        { "absent", std::nullopt, picked, fallback, fallback },
        { "none picked yet", "/home/ann/Shots", std::nullopt, fallback, fallback },
        { "no default either", "/tmp", std::nullopt, std::nullopt, "." },
        { "an empty default", std::nullopt, std::nullopt, std::filesystem::path(), "." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screenshot_file_folder(c.requested, c.chosen, c.default_folder), c.expected);
    }
}

TEST(ScreenshotCapture, a_new_file_never_replaces_one_that_exists)
{
    test::TempDir folder;
    std::vector<std::uint8_t> const bytes { 1, 2, 3 };
    // Neither "deep" nor "er" exists yet, so the first write has to create both.
    auto const wanted = folder / "deep" / "er" / "shot.png";
    struct Case {
        std::filesystem::path expected;
    } const cases[] = { { wanted }, { folder / "deep" / "er" / "shot_2.png" }, { folder / "deep" / "er" / "shot_3.png" } };
    // The same name is asked for three times, and each pass depends on the files left by the ones
    // before: shot.png, then shot_2.png, then shot_3.png.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected.string());
        auto written = write_new_file(wanted, bytes);
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(*written, c.expected);
        EXPECT_EQ(test::read_file(*written), "\x01\x02\x03");
    }
    // What was there before stays as it was, links included: none is written through.
    test::write_file(folder / "other.png", "mine");
    // The link's target does not exist. A check with exists() follows the link and would call the
    // name free, and a plain write would then create target.txt through it. The name has to count
    // as taken, which gives link_2.png.
    std::filesystem::create_symlink(folder / "target.txt", folder / "link.png");
    auto beside_file = write_new_file(folder / "other.png", bytes);
    auto beside_link = write_new_file(folder / "link.png", bytes);
    ASSERT_TRUE(beside_file && beside_link);
    EXPECT_EQ(*beside_file, folder / "other_2.png");
    EXPECT_EQ(*beside_link, folder / "link_2.png");
    EXPECT_EQ(test::read_file(folder / "other.png"), "mine");
    EXPECT_FALSE(std::filesystem::exists(folder / "target.txt"));
}

TEST(ScreenshotCapture, a_folder_that_cannot_be_made_is_an_error)
{
    test::TempDir folder;
    // A plain file stands where the parent folder should be, so creating the folder fails, and the
    // failure comes back as an error value.
    test::write_file(folder / "plain", "a file, not a folder");
    auto written = write_new_file(folder / "plain" / "shot.png", std::vector<std::uint8_t> { 1 });
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find("Could not create"), std::string::npos) << written.error().message();
}

// A screen of one colour that records the rectangles it was asked for.
struct FakeScreen {
    std::vector<ScreenRect> asked;
    // While set, each read fails with this text; the rectangle is recorded all the same.
    std::optional<std::string> refusal;

    ScreenReader reader()
    {
        // The reader keeps a pointer to this object, so the FakeScreen must outlive it. It also
        // sees a refusal that is set after it was made.
        return [this](ScreenRect rect) -> Result<Image> {
            asked.push_back(rect);
            if (refusal)
                return Error(*refusal);
            Image image { .width = static_cast<std::uint32_t>(rect.width), .height = static_cast<std::uint32_t>(rect.height) };
            // Widened to std::size_t before the multiplication, so the product is not cut to 32
            // bits. Each pixel adds four bytes.
            for (std::size_t i = 0; i < std::size_t { image.width } * image.height; ++i)
                image.rgba.insert(image.rgba.end(), { 10, 20, 30, 255 });
            return image;
        };
    }
};

class TakeScreenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two places are the base of the expected rectangles below: "details" starts at
        // 200,100, and "main" covers 50 to 350 by 60 to 260.
        ASSERT_TRUE(m_shell.create_window({ .label = "details", .position = shell::Point { 200, 100 }, .size = { 600, 400 } }));
        ASSERT_TRUE(m_shell.create_window({ .label = "main", .position = shell::Point { 50, 60 }, .size = { 300, 200 } }));
    }

    shell::FakeShell m_shell;
    FakeScreen m_screen;
    test::TempDir m_folder;
    test::LogCapture m_log;
};

TEST_F(TakeScreenshot, reads_the_area_and_puts_it_on_the_clipboard)
{
    // The expected sizes fit rounding the edges, not the lengths. At scale 1.25 the left edge is
    // 200 + 12.5 = 212.5, rounded to 213, and the right edge is 200 + 138 = 338, so the width is
    // 125; 100.4 * 1.25 = 125.5 rounded by itself would give 126. With the meter, the area of 200
    // to 210 by 100 to 110 lies inside "main", so one read of that window's rectangle holds both.
    // An unknown second window leaves just the area.
    struct Case {
        char const* name;
        ScreenshotRequest request;
        ScreenRect read;
    } const cases[] = {
        { "scaled area", { .label = "details", .area = { 10, 10, 100.4, 50.6 }, .scale = 1.25 }, { 213, 113, 125, 63 } },
        { "the window's own scale", { .label = "details", .area = { 10, 10, 100.4, 50.6 } }, { 210, 110, 100, 51 } },
        { "with the meter", { .label = "details", .area = { 0, 0, 10, 10 }, .scale = 1.0, .second_window = "main" }, { 50, 60, 300, 200 } },
        { "a meter that is gone", { .label = "details", .area = { 0, 0, 10, 10 }, .scale = 1.0, .second_window = "fp-pin" }, { 200, 100, 10, 10 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is shared by all cases, so the list is emptied for the check that each shot
        // reads exactly once.
        m_screen.asked.clear();
        auto outcome = take_screenshot(m_shell, m_screen.reader(), c.request);
        EXPECT_TRUE(outcome.clipboard);
        EXPECT_EQ(outcome.file, std::nullopt);
        ASSERT_EQ(m_screen.asked.size(), 1u);
        EXPECT_EQ(m_screen.asked[0], c.read);
        // Images of earlier cases stay in this list, so the current one is the last.
        auto const images = m_shell.clipboard_images();
        ASSERT_FALSE(images.empty());
        EXPECT_EQ(images.back().width, static_cast<std::uint32_t>(c.read.width));
        EXPECT_EQ(images.back().height, static_cast<std::uint32_t>(c.read.height));
        ASSERT_GE(images.back().rgba.size(), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(images.back().rgba.begin(), images.back().rgba.begin() + 4), (std::vector<std::uint8_t> { 10, 20, 30, 255 }));
    }
    EXPECT_TRUE(m_log.messages(logging::Level::Warn).empty());
}

TEST_F(TakeScreenshot, writes_a_new_png_even_when_the_clipboard_is_refused)
{
    m_shell.refuse_clipboard("another program kept it");
    // Both calls use this request unchanged, so the second finds fight.png taken and writes
    // fight_2.png.
    ScreenshotRequest request { .label = "details", .area = { 0, 0, 2, 1 }, .scale = 1.0, .file = m_folder / "shots" / "fight.png" };
    auto first = take_screenshot(m_shell, m_screen.reader(), request);
    auto second = take_screenshot(m_shell, m_screen.reader(), request);
    EXPECT_FALSE(first.clipboard);
    EXPECT_EQ(first.file, m_folder / "shots" / "fight.png");
    EXPECT_EQ(second.file, m_folder / "shots" / "fight_2.png");
    EXPECT_EQ(test::read_file(*first.file), test::read_file(*second.file));
    // An area of 2 by 1 at scale 1 is two pixels, or eight bytes. Encoding the same pixels here
    // shows that the file holds the encoder's output and nothing else.
    auto const png = screenshot::encode_png(2, 1, std::vector<std::uint8_t> { 10, 20, 30, 255, 10, 20, 30, 255 });
    EXPECT_EQ(test::read_file(*first.file), std::string(png.begin(), png.end()));
}

TEST_F(TakeScreenshot, a_failure_answers_false_and_warns_about_the_file)
{
    // In the first two cases there is no image at all, so both results fail. In the third the
    // image was read, so the clipboard gets it although the file cannot be written.
    struct Case {
        char const* name;
        std::string label;
        std::optional<std::string> screen_refusal;
        std::filesystem::path file;
        bool clipboard;
    } const cases[] = {
        { "window gone", "history", std::nullopt, m_folder / "a.png", false },
        { "screen unreadable", "details", "The area lies outside the screen", m_folder / "b.png", false },
        { "folder is a file", "details", std::nullopt, m_folder / "plain" / "c.png", true },
    };
    test::write_file(m_folder / "plain", "x");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the list compared below holds the warnings of this case
        // alone.
        test::LogCapture log;
        m_screen.refusal = c.screen_refusal;
        auto outcome = take_screenshot(m_shell, m_screen.reader(), { .label = c.label, .area = { 0, 0, 5, 5 }, .file = c.file });
        EXPECT_EQ(outcome.clipboard, c.clipboard);
        EXPECT_EQ(outcome.file, std::nullopt);
        EXPECT_EQ(log.messages(logging::Level::Warn), (std::vector<std::string> { "Screenshot not saved to " + c.file.string() }));
        EXPECT_FALSE(std::filesystem::exists(c.file));
    }
}

}
}

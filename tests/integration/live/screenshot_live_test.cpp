// Screenshots as the user takes them from the real pages: the meter's logo
// copies the meter to the clipboard, the Details window's tool saves a PNG
// beside it, and a scaled area comes out at its size in screen pixels, in the
// page's colours, never over a file already there.
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <thread>

#include <zlib.h>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A colour no page of ours draws, on a block the test lays over the Details page.
constexpr std::array<std::uint8_t, 4> MARKER { 12, 200, 34, 255 };

// Laid again whenever it is missing: the window may load its page anew meanwhile.
constexpr char const* LAY_MARKER = R"JS(
if (!document.getElementById('screenshotMarker')) {
  const block = document.createElement('div');
  block.id = 'screenshotMarker';
  block.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:200px;background:rgb(12,200,34);z-index:2147483647';
  document.body.appendChild(block);
}
return await kyShell.invoke('capture_screenshot', { x: 10, y: 10, width: 100.4, height: 50.6, scale: 1.25, saveFile: true, filename: 'probe' });
)JS";

// Two captures under one name, as two clicks within the same second send.
constexpr char const* CAPTURE_TWICE = R"JS(
const name = 'PELMORA_' + Date.now() + '.png';
const ask = () => kyShell.invoke('capture_screenshot', { x: 10, y: 10, width: 100.4, height: 50.6, scale: 1.25, saveFile: true, filename: name });
const first = await ask();
const second = await ask();
return [first, second];
)JS";

std::string window_id(std::string const& name)
{
    auto found = test::run_command({ "xdotool", "search", "--onlyvisible", "--name", name });
    return found.output.substr(0, found.output.find('\n'));
}

std::uint32_t u32_be(std::string const& bytes, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

struct Picture {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> rows; // each row: filter byte, then RGBA
};

// Our own PNG files: IHDR, one IDAT and IEND; nothing when the bytes are not one.
std::optional<Picture> picture_of(std::string const& png)
{
    if (png.size() < 8 + 25 || png.compare(1, 3, "PNG") != 0)
        return std::nullopt;
    Picture picture;
    std::string idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        auto const length = u32_be(png, at);
        if (png.size() - at - 12 < length)
            return std::nullopt;
        auto const type = png.substr(at + 4, 4);
        if (type == "IHDR") {
            picture.width = u32_be(png, at + 8);
            picture.height = u32_be(png, at + 12);
        } else if (type == "IDAT") {
            idat += png.substr(at + 8, length);
        }
        at += 12 + length;
    }
    picture.rows.resize(std::size_t { picture.width * 4 + 1 } * picture.height);
    uLongf size = picture.rows.size();
    if (uncompress(picture.rows.data(), &size, reinterpret_cast<Bytef const*>(idat.data()), idat.size()) != Z_OK || size != picture.rows.size())
        return std::nullopt;
    return picture;
}

std::array<std::uint8_t, 4> pixel(Picture const& picture, std::uint32_t x, std::uint32_t y)
{
    auto const at = std::size_t { y } * (picture.width * 4 + 1) + 1 + std::size_t { x } * 4;
    return { picture.rows[at], picture.rows[at + 1], picture.rows[at + 2], picture.rows[at + 3] };
}

// The web process paints the page on the screen a little after the page has
// changed: probe captures of the area until the screen shows the marker. Each
// probe's file is read and removed.
std::string screen_shows_marker(test::MeterProcess const& meter)
{
    std::string last;
    bool shown = test::eventually(
        [&] {
            auto reply = meter.evaluate("details", LAY_MARKER);
            if (!reply || !reply->is_object() || !(*reply)["file"].is_string()) {
                last = reply ? reply->dump() : reply.error().message();
                return false;
            }
            std::filesystem::path const probe = (*reply)["file"].get<std::string>();
            auto picture = picture_of(test::read_file(probe));
            std::filesystem::remove(probe);
            if (!picture || picture->width != 125 || picture->height != 63) {
                last = "no picture of 125 x 63 in " + probe.string();
                return false;
            }
            auto const centre = pixel(*picture, 62, 31);
            last = fmt::format("the centre is {},{},{}", centre[0], centre[1], centre[2]);
            return centre == MARKER;
        },
        40s);
    return shown ? std::string() : last;
}

void expect_pngcheck_accepts(std::filesystem::path const& path)
{
    auto checked = test::run_command({ "pngcheck", path.string() }, { .with_errors = true });
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
}

// The logo puts the meter on the clipboard: the page flashes only on the core's
// "clipboard": true, and the desktop's clipboard offers a PNG.
void logo_copies_the_meter_to_the_clipboard(test::MeterProcess const& meter)
{
    auto flashed = meter.evaluate("main", R"JS(
const meter = document.querySelector('.meter');
// The header may bind its buttons after the page reports itself loaded: an early click does nothing.
for (let click = 0; click < 10; click++) {
  document.querySelector('.logo').click();
  for (let i = 0; i < 80; i++) {
    if (meter.classList.contains('screenshotFlash')) return true;
    await new Promise((done) => setTimeout(done, 25));
  }
}
return false;
)JS");
    ASSERT_TRUE(flashed) << flashed.error().message();
    EXPECT_EQ(*flashed, true) << meter.output();
    auto targets = test::run_command({ "xclip", "-selection", "clipboard", "-t", "TARGETS", "-o" });
    EXPECT_NE(targets.output.find("image/png"), std::string::npos) << targets.output;
}

// The Details window's own tool, with saving turned on, writes a new PNG into
// the default folder and says so in its note.
void details_tool_saves_a_file(test::MeterProcess const& meter, std::filesystem::path const& folder)
{
    auto note = meter.evaluate("details", R"JS(
// The window builds its tools when it first shows the live fight.
for (let i = 0; i < 600 && !document.querySelector('.detailsScreenshotBtn'); i++)
  await new Promise((done) => setTimeout(done, 25));
const note = document.querySelector('.detailsScreenshotNote');
document.querySelector('.detailsScreenshotBtn').click();
for (let i = 0; i < 400; i++) {
  if (!note.hidden && note.textContent) return note.textContent;
  await new Promise((done) => setTimeout(done, 25));
}
return null;
)JS");
    ASSERT_TRUE(note) << note.error().message();
    EXPECT_EQ(*note, "Saved to clipboard + file") << meter.output();
    std::vector<std::filesystem::path> saved;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u) << folder;
    EXPECT_TRUE(saved[0].filename().string().starts_with("PELMORA_")) << saved[0];
    expect_pngcheck_accepts(saved[0]);
}

// 100.4 × 50.6 CSS pixels at 1.25 from (10, 10) are 125 × 63 screen pixels of
// the page; the same name a second time gets "_2".
void scaled_area_is_saved_at_its_screen_size(test::MeterProcess const& meter, std::filesystem::path const& folder)
{
    auto const marker = screen_shows_marker(meter);
    ASSERT_EQ(marker, "") << test::run_command({ "xdotool", "search", "--name", "^Solvey", "getwindowgeometry", "%@" }).output;
    auto replies = meter.evaluate("details", CAPTURE_TWICE);
    ASSERT_TRUE(replies) << replies.error().message();
    ASSERT_TRUE(replies->is_array() && replies->size() == 2) << replies->dump();
    auto const& first = (*replies)[0];
    auto const& second = (*replies)[1];
    ASSERT_TRUE(first.is_object() && first["file"].is_string()) << replies->dump() << meter.output();
    ASSERT_TRUE(second.is_object() && second["file"].is_string()) << replies->dump() << meter.output();
    EXPECT_EQ(first.begin().key(), "clipboard") << "the keys in their order";
    EXPECT_EQ(first["clipboard"], true);
    std::filesystem::path const first_file = first["file"].get<std::string>();
    std::filesystem::path const second_file = second["file"].get<std::string>();
    EXPECT_EQ(first_file.parent_path(), folder);
    EXPECT_EQ(second_file.filename().string(), first_file.stem().string() + "_2.png");

    for (auto const& file : { first_file, second_file }) {
        SCOPED_TRACE(file.string());
        expect_pngcheck_accepts(file);
        auto picture = picture_of(test::read_file(file));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 125u);
        EXPECT_EQ(picture->height, 63u);
        EXPECT_EQ(pixel(*picture, 0, 0), MARKER);
        EXPECT_EQ(pixel(*picture, 62, 31), MARKER);
        EXPECT_EQ(pixel(*picture, 124, 62), MARKER);
    }
}

TEST(ScreenshotLive, the_pages_copy_pictures_to_the_clipboard_and_save_new_png_files)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::TempDir home;
    auto const app_folder = home / "share" / "com.solvey.dpsmeter";
    std::filesystem::create_directories(app_folder);
    test::write_file(app_folder / "settings.json", R"({"dpsMeter.detailsSaveScreenshotToFolder": "true"})");
    auto const folder = home / "Pictures" / "Kyrdane DPS Meter";

    auto meter = test::MeterProcess::start({ .home = home.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    logo_copies_the_meter_to_the_clipboard(*meter);

    auto opened = meter->evaluate("main", "return await kyShell.invoke('open_details_window', { monitorIndex: 0 });");
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE(meter->wait_for_page("details")) << meter->output();
    // The meter stays above every window: it goes to a corner the pictures do not reach.
    auto const meter_window = window_id("^Solvey$");
    ASSERT_FALSE(meter_window.empty());
    auto const geometry = [](std::string const& id) { return test::run_command({ "xdotool", "getwindowgeometry", id }).output; };
    // The meter may still be fitting itself to its page and move back: moved until it stays.
    EXPECT_TRUE(test::eventually(
        [&] {
            (void)test::run_command({ "xdotool", "windowmove", "--sync", meter_window, "1000", "650" });
            return geometry(meter_window).find("Position: 1000,650") != std::string::npos;
        },
        10s))
        << geometry(meter_window);

    details_tool_saves_a_file(*meter, folder);
    scaled_area_is_saved_at_its_screen_size(*meter, folder);
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}

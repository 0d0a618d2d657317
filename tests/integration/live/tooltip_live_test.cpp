// The pages' tooltips (an element's title) as the player sees them: the pointer
// rests on such an element in the meter and in Settings, and the tooltip
// window the toolkit then maps is read back from the X server, pixel by pixel.
#include "support/live_windows.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ky {
namespace {

using namespace std::chrono_literals;

// One connection to the test's X server for reading windows and pixels.
class XReader {
public:
    XReader()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XReader()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XReader(XReader const&) = delete;
    XReader& operator=(XReader const&) = delete;

    bool open() const { return m_display != nullptr; }

    // The place and size of a tooltip window on view, if one is.
    std::optional<shell::Rect> tooltip()
    {
        Atom const type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        Atom const tooltip_type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
        Window root_back = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root_back, &parent, &children, &count))
            return std::nullopt;
        std::optional<shell::Rect> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes {};
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom actual = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long left = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, children[i], type, 0, 8, False, XA_ATOM, &actual, &format, &items, &left, &data) == Success && data) {
                auto const* atoms = reinterpret_cast<Atom const*>(data);
                for (unsigned long k = 0; k < items; ++k) {
                    if (atoms[k] == tooltip_type)
                        found = shell::Rect { attributes.x, attributes.y, attributes.width, attributes.height };
                }
                XFree(data);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    // The screen's pixels in `area` (0xRRGGBB), as drawn now.
    std::vector<std::uint32_t> pixels(shell::Rect area)
    {
        std::vector<std::uint32_t> read;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), area.x, area.y, static_cast<unsigned>(area.width),
            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
        if (!image)
            return read;
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x)
                read.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
        }
        XDestroyImage(image);
        return read;
    }

private:
    Display* m_display;
};

int distance(std::uint32_t a, std::uint32_t b)
{
    int total = 0;
    for (int shift : { 0, 8, 16 })
        total += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    return total;
}

// How many pixels stand clearly apart from the most common colour: the text
// drawn on the tooltip's background. An empty box has none.
std::size_t text_pixels(std::vector<std::uint32_t> const& pixels)
{
    std::map<std::uint32_t, std::size_t> counts;
    for (auto pixel : pixels)
        ++counts[pixel];
    std::uint32_t background = 0;
    std::size_t most = 0;
    for (auto const& [colour, count] : counts) {
        if (count > most) {
            most = count;
            background = colour;
        }
    }
    std::size_t apart = 0;
    for (auto pixel : pixels)
        apart += distance(pixel, background) > 96 ? 1 : 0;
    return apart;
}

class TooltipLive : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_display.ready()) << m_display.error(); }

    // Rests the pointer on the centre of the first shown element matching `selector`
    // in the window `label` (whose X window is titled `title`) and answers the
    // tooltip window that comes up, if one does.
    std::optional<shell::Rect> hover(test::MeterProcess const& meter, std::string const& label, std::string const& title, std::string const& selector)
    {
        auto const centre = meter.evaluate(label, fmt::format(R"JS(
// A view fills its sections after its page has loaded.
let element = null;
for (let tries = 0; tries < 100 && !element; ++tries) {{
  element = [...document.querySelectorAll({:?})].find((candidate) => candidate.getClientRects().length > 0);
  if (!element) await new Promise((done) => setTimeout(done, 100));
}}
if (!element) return null;
element.scrollIntoView({{ block: 'center' }});
const box = element.getBoundingClientRect();
return [box.left + box.width / 2, box.top + box.height / 2, window.devicePixelRatio || 1, element.title];
)JS",
                                                      selector));
        EXPECT_TRUE(centre && centre->is_array()) << selector << ": " << (centre ? centre->dump() : centre.error().message());
        if (!centre || !centre->is_array())
            return std::nullopt;
        EXPECT_FALSE((*centre)[3].get<std::string>().empty()) << selector << " has a title";
        std::optional<shell::Rect> window;
        if (!test::eventually([&] { return (window = test::x_geometry(test::visible_window(title))).has_value(); }, 20s))
            return std::nullopt;
        double const scale = (*centre)[2].get<double>();
        int const x = window->x + static_cast<int>((*centre)[0].get<double>() * scale);
        int const y = window->y + static_cast<int>((*centre)[1].get<double>() * scale);
        // A tooltip comes after the pointer rests: it enters from beside, then stays.
        (void)test::run_command({ "xdotool", "mousemove", std::to_string(x - 6), std::to_string(y) });
        (void)test::run_command({ "xdotool", "mousemove", std::to_string(x), std::to_string(y) });
        std::optional<shell::Rect> shown;
        test::eventually([&] { return (shown = m_x.tooltip()).has_value(); }, 10s);
        return shown;
    }

    // The tooltip's text has been drawn: pixels apart from its background.
    void expect_text(std::optional<shell::Rect> const& tooltip, std::string const& where)
    {
        ASSERT_TRUE(tooltip) << where << ": no tooltip window came up";
        EXPECT_GT(tooltip->width, 10) << where;
        EXPECT_GT(tooltip->height, 10) << where;
        std::size_t drawn = 0;
        // The toolkit maps the window before it paints it: wait for the text.
        test::eventually([&] { return (drawn = text_pixels(m_x.pixels(*tooltip))) >= 20; }, 5s);
        EXPECT_GE(drawn, 20u) << where << ": the tooltip at " << test::describe(tooltip) << " shows no text";
    }

    test::VirtualDisplay m_display;
    XReader m_x;
    test::TempDir m_home;
};

TEST_F(TooltipLive, a_title_in_the_meter_and_in_settings_shows_its_text)
{
    ASSERT_TRUE(m_x.open());
    auto meter = test::MeterProcess::start({ .home = m_home.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();

    expect_text(hover(*meter, "main", "Solvey.*", ".chatCopyBtn"), "meter");

    ASSERT_TRUE(meter->evaluate("main", "await kyShell.invoke('open_settings_window'); return true;")) << meter->output();
    ASSERT_TRUE(meter->wait_for_page("settings")) << meter->output();
    // The pointer leaves the meter first, so that its tooltip goes.
    (void)test::run_command({ "xdotool", "mousemove", "1200", "700" });
    test::eventually([&] { return !m_x.tooltip(); }, 5s);
    // The meter's section, whose labels explain themselves in their titles.
    ASSERT_TRUE(meter->evaluate("settings", "document.querySelector('.settingsNavBtn[data-section=meter]').click(); return true;")) << meter->output();
    expect_text(hover(*meter, "settings", "Solvey \u2014 Settings", ".settingsLabel[title]"), "settings");

    meter->expect_no_toolkit_faults();
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}

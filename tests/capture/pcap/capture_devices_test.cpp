/*
 * Checks device listing, virtual-device detection, filter texts and device opening without a real
 * network card. Listing cases feed a hand-linked list through devices_from_list with a name
 * predicate, filter cases compile their texts on a dead handle, and the stepwise opening runs over
 * lambdas that record into g_steps. Two pieces of state outlive a test: g_steps, which is reset
 * before each open, and the mirrored-capture switch, which is set back to false at the end of the
 * tests that turn it on.
 */
#include "capture/pcap/capture_devices.h"

#include <pcap/pcap.h>

#include <gtest/gtest.h>

#include <deque>

namespace ky::capture {
namespace {

using capture::CaptureDeviceInfo;

// A hand-made device list as pcap_findalldevs hands it over.
class DeviceList {
public:
    // Keeps the two pointers as given, so the strings have to outlive the list; the tests pass
    // literals.
    void add(char const* name, char const* description, bool addresses, bool loopback, bool up = true)
    {
        auto& entry = m_entries.emplace_back();
        entry.name = const_cast<char*>(name);
        // pcap_if_t declares its strings as plain char*, hence the casts; nothing may write
        // through them.
        entry.description = const_cast<char*>(description);
        // Entries with addresses share one zeroed address, because only null or non-null tells
        // them apart here.
        entry.addresses = addresses ? &m_address : nullptr;
        entry.flags = (loopback ? PCAP_IF_LOOPBACK : 0) | (up ? PCAP_IF_UP : 0);
        // emplace_back() zeroes the new entry, so its own next is null and ends the list; the
        // entry before it is then linked to it.
        if (m_entries.size() > 1)
            m_entries[m_entries.size() - 2].next = &entry;
    }
    // Null for an empty list, which is also how pcap_findalldevs reports that it found no device.
    pcap_if_t const* head() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    // A deque leaves its elements in place when it grows at the end. A vector could move them and
    // leave the next pointers dangling.
    std::deque<pcap_if_t> m_entries;
    pcap_addr_t m_address {};
};

// True keeps a device. "any" is compared whole but the other two by prefix, so "usbmon1" is
// dropped while a name like "anything" would stay.
bool not_any_or_monitor(char const* name)
{
    std::string_view text(name);
    return text != "any" && !text.starts_with("usbmon") && !text.starts_with("dbus");
}

// Seven devices go in and five come out in list order: "any" and "usbmon1" fail the predicate.
TEST(CaptureDevices, lists_network_devices_with_their_labels)
{
    DeviceList list;
    list.add("eth0", nullptr, true, false);
    list.add("any", "Pseudo-device that captures on all interfaces", false, false);
    list.add("lo", nullptr, true, true);
    list.add("wlan0", "Wi-Fi", true, false);
    list.add("usbmon1", "Raw USB traffic, bus number 1", false, false);
    // Down and without addresses, yet it stays in the list; leaving out devices without addresses
    // is the work of usable_devices.
    list.add("veth1", "", false, false, false);
    // The literal is split because a hex escape swallows every hex digit after it, and b, a and d
    // are hex digits.
    list.add("\xFF"
             "bad",
        nullptr, true, false);

    auto devices = devices_from_list(list.head(), not_any_or_monitor);
    // A null description becomes empty, except for loopback, which gets "lo (loopback)". The byte
    // FF is not valid UTF-8 and turns into U+FFFD, encoded EF BF BD. The fifth member is given
    // only for veth1, the one device added as down.
    std::vector<CaptureDeviceInfo> expected = {
        { "eth0", "", true, false },
        { "lo", "lo (loopback)", true, true },
        { "wlan0", "Wi-Fi", true, false },
        { "veth1", "", false, false, false },
        { "\xEF\xBF\xBD"
          "bad",
            "", true, false },
    };
    EXPECT_EQ(devices, expected);
    std::vector<std::string> labels;
    for (auto const& device : devices)
        labels.push_back(capture_label(device));
    // The label is the description where there is one and the name otherwise.
    EXPECT_EQ(labels, (std::vector<std::string> { "eth0", "lo (loopback)", "Wi-Fi", "veth1", "\xEF\xBF\xBD"
                                                                                             "bad" }));
}

// Only the first case sets the loopback flag, so the other virtual devices have to be recognised
// by the text of their name or description, whatever its case ("LoopBack").
TEST(CaptureDevices, tells_virtual_from_physical)
{
    struct Case {
        CaptureDeviceInfo device;
        bool is_virtual;
    } const cases[] = {
        { { "lo", "lo (loopback)", true, true }, true },
        { { "NPF_LOOPBACK", "", true, false }, true },
        { { "adapter", "Adapter for LoopBack traffic capture", true, false }, true },
        { { "tap0", "", true, false }, true },
        { { "x", "TAP-Windows Adapter V9", true, false }, true },
        { { "x", "Wintun Userspace Tunnel", true, false }, true },
        { { "wg0", "WireGuard Tunnel", true, false }, true },
        { { "eth0", "Intel Ethernet", true, false }, false },
        { { "wlan0", "Wi-Fi", true, false }, false },
    };
    for (auto const& c : cases) {
        // Two cases share the name "x", so the trace needs the description to tell them apart.
        SCOPED_TRACE(c.device.name + " / " + c.device.description);
        EXPECT_EQ(is_virtual_device(c.device), c.is_virtual);
    }
}

TEST(CaptureDevices, devices_without_addresses_only_in_mirrored_capture)
{
    std::vector<CaptureDeviceInfo> devices = { { "eth0", "", true, false }, { "eth1", "", false, false } };
    EXPECT_EQ(usable_devices(devices).size(), 1u);
    set_mirrored_capture(true);
    EXPECT_EQ(usable_devices(devices).size(), 2u);
    // The switch is not tied to an object, so leaving it on would change later tests in the same
    // process.
    set_mirrored_capture(false);
}

TEST(CaptureDevices, filter_texts_and_descriptions)
{
    auto port = filter_text(capture::PortFilter { 7777 });
    EXPECT_EQ(port.base, "ip and tcp port 7777");
    // The three alternatives match an untagged frame, one VLAN tag and two. In libpcap each "vlan"
    // shifts the offsets for the rest of the expression, so the untagged text has to come first.
    // "and" and "or" bind equally and group from the left, so the brackets keep each alternative
    // whole.
    EXPECT_EQ(port.wrapped, "(ip and tcp port 7777) or (vlan and ((ip and tcp port 7777) or (vlan and ip and tcp port 7777)))");
    auto all = filter_text(capture::DefaultFilter {});
    EXPECT_EQ(all.base, "ip and tcp and not port 80 and not port 443");
    EXPECT_EQ(all.wrapped, "(ip and tcp and not port 80 and not port 443) or (vlan and ((ip and tcp and not port 80 and not port 443) or (vlan and ip and tcp and not port 80 and not port 443)))");
    EXPECT_EQ(filter_description(capture::PortFilter { 7777 }), "game port 7777 only");
    EXPECT_EQ(filter_description(capture::DefaultFilter {}), "IPv4 TCP, not ports 80/443");
}

// A dead handle cannot take a filter, but it compiles one exactly as a live
// Ethernet handle does.
TEST(CaptureDevices, every_filter_text_compiles_with_libpcap)
{
    // Needs a libpcap installed on the machine; otherwise the test stops at the next line with the
    // loader's message.
    auto library = capture::PcapLibrary::load();
    ASSERT_TRUE(library) << library.error().message();
    ASSERT_TRUE((*library)->has_filter_group());
    auto const& filters = (*library)->filters();
    // The link type fixes the header offsets the compiler uses, and "vlan" compiles only for link
    // types that support it.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    for (auto kind : { capture::FilterKind { capture::DefaultFilter {} }, capture::FilterKind { capture::PortFilter { 7777 } } }) {
        auto texts = filter_text(kind);
        // The empty text is a valid expression that matches every packet; capturing without a
        // filter uses it.
        for (auto const& text : { texts.wrapped, texts.base, std::string() }) {
            SCOPED_TRACE(text);
            bpf_program program {};
            // The netmask matters only to "ip broadcast", which none of these texts contains, so
            // it may stay unknown.
            EXPECT_EQ(filters.pcap_compile(dead, &program, text.c_str(), 1, PCAP_NETMASK_UNKNOWN), 0) << filters.pcap_geterr(dead);
            // pcap_compile allocates the instructions, so each round frees its own.
            filters.pcap_freecode(&program);
        }
    }
    auto bad = set_filter(**library, dead, "ip and and");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find("syntax error"), std::string::npos) << bad.error().message();
    // The explicit length keeps the nul inside the view. The text is refused rather than cut to
    // "ip", which would compile as a different filter.
    EXPECT_EQ(set_filter(**library, dead, std::string_view("ip\0x", 4)).error().message(), "nul byte found in provided data at position: 2");
    pcap_close(dead);
}

// The missing group is reported before the null handle matters, and even the empty text counts as
// a failure here.
TEST(CaptureDevices, without_the_filter_group_no_filter_is_set)
{
    auto library = capture::PcapLibrary::from_entry_points({}, std::nullopt);
    auto set = set_filter(*library, nullptr, "");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message(), "no pcap_setfilter");
}

// The library has no entry points to open anything with, so the name has to be refused first. The
// length of 4 keeps the nul, at index 3, in the view.
TEST(CaptureDevices, open_refuses_a_name_with_a_nul_byte)
{
    auto library = capture::PcapLibrary::from_entry_points({}, std::nullopt);
    auto opened = open_device(library, std::string_view("eth\0", 4));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "Invalid device name: nul byte found in provided data at position: 3");
}

// What a handle opened in steps was given before its activation.
struct StepSettings {
    // -1 marks a setting never made. A skipped promiscuous call would thus show as -1 and not pass
    // for the expected 0.
    int snaplen { -1 };
    int promisc { -1 };
    int timeout { -1 };
    int buffer { -1 };
    // An input, not a record: the fake pcap_activate returns it.
    int activate_status { 0 };
    int closed { 0 };
};
// The fake entry points are lambdas without captures, so what they record has to live outside the
// test body.
StepSettings g_steps;
char g_step_error[PCAP_ERRBUF_SIZE] = "eth9: No such device exists";

TEST(CaptureDevices, opens_in_steps_with_a_short_hand_over_and_a_burst_sized_buffer)
{
    // The fakes never look inside the handle, so a known non-null address is enough to recognise
    // it when it comes back.
    auto* const fake_handle = reinterpret_cast<pcap_t*>(&g_steps);
    capture::PcapLibrary::Required required {};
    required.pcap_close = [](pcap_t*) { ++g_steps.closed; };
    capture::PcapLibrary::FilterGroup filters {};
    filters.pcap_geterr = [](pcap_t*) { return g_step_error; };
    capture::PcapLibrary::OpenGroup steps {};
    steps.pcap_create = [](char const*, char*) { return reinterpret_cast<pcap_t*>(&g_steps); };
    // The comma expression records the value and then returns 0 for success; the assignment alone
    // would return 65535 as the status.
    steps.pcap_set_snaplen = [](pcap_t*, int value) { return g_steps.snaplen = value, 0; };
    steps.pcap_set_promisc = [](pcap_t*, int value) { return g_steps.promisc = value, 0; };
    steps.pcap_set_timeout = [](pcap_t*, int value) { return g_steps.timeout = value, 0; };
    steps.pcap_set_buffer_size = [](pcap_t*, int value) { return g_steps.buffer = value, 0; };
    steps.pcap_activate = [](pcap_t*) { return g_steps.activate_status; };
    auto library = capture::PcapLibrary::from_entry_points(required, filters, { .open_group = steps });

    struct Case {
        char const* name;
        bool mirrored;
        // libpcap's warnings are positive and leave the handle usable; its errors are negative.
        int activate_status;
        std::string error; // empty: opens
    } const cases[] = {
        { "opens", false, 0, "" },
        { "a warning still opens", false, PCAP_WARNING_PROMISC_NOTSUP, "" },
        { "promiscuous in mirrored capture", true, 0, "" },
        { "a failed activation gives the library's text and closes", false, PCAP_ERROR_NO_SUCH_DEVICE, "pcap_activate failed: eth9: No such device exists" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        g_steps = {};
        // Has to follow the reset, which puts the status back to 0.
        g_steps.activate_status = c.activate_status;
        capture::set_mirrored_capture(c.mirrored);
        {
            auto opened = open_device(library, "eth9");
            // Checked for the failing case too, since the settings are made before the activation.
            EXPECT_EQ(g_steps.snaplen, 65535);
            EXPECT_EQ(g_steps.promisc, c.mirrored ? 1 : 0);
            // The timeout is in milliseconds and the buffer in bytes: 10 ms and 8,388,608 bytes.
            EXPECT_EQ(g_steps.timeout, 10);
            EXPECT_EQ(g_steps.buffer, 8 * 1024 * 1024);
            if (c.error.empty()) {
                ASSERT_TRUE(opened) << opened.error().message();
                EXPECT_EQ(opened->get(), fake_handle);
            } else {
                ASSERT_FALSE(opened);
                EXPECT_EQ(opened.error().message(), c.error);
            }
        }
        // The block above has ended, so a successfully opened handle is dropped by now. A count of
        // 0 would mean a leak, 2 a double close.
        EXPECT_EQ(g_steps.closed, 1) << "closed once, on failure or when dropped";
    }
    capture::set_mirrored_capture(false);
}

TEST(PcapLibrary, names_every_library_it_tried)
{
    static constexpr char const* names[] = { "libpcap-missing.so.1", "libpcap-missing.so.0.8" };
    auto loaded = capture::PcapLibrary::load_from(names);
    ASSERT_FALSE(loaded);
    auto const& text = loaded.error().message();
    EXPECT_TRUE(text.starts_with("Failed to load libpcap-missing.so.1 or libpcap-missing.so.0.8. Is libpcap installed?")) << text;
    // The text after each name comes from the system's loader and varies, so only the fixed parts
    // around it are matched.
    EXPECT_NE(text.find("\nError: libpcap-missing.so.1: "), std::string::npos) << text;
    EXPECT_NE(text.find("; libpcap-missing.so.0.8: "), std::string::npos) << text;
}

TEST(PcapLibrary, a_library_without_the_entry_points_is_refused)
{
    // The C library loads but exports no pcap functions, so the failure comes from the symbol
    // lookup and names the missing function.
    static constexpr char const* names[] = { "libc.so.6" };
    auto loaded = capture::PcapLibrary::load_from(names);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("pcap_findalldevs: ")) << loaded.error().message();
}

}
}

#include "capture/pcap/capture_devices.h"

#include "base/text.h"

#include "base/text.h"

#include <fmt/format.h>
#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ky::capture {

namespace {

constexpr int SNAPSHOT_LENGTH = 65535;
// How long the kernel holds frames before it hands them over, when opened in
// steps. Immediate mode is not used: on Linux it gives every frame a slot as
// large as the snapshot length (64 kB on a device that offloads), so a buffer
// of a few MB holds some sixty frames of a burst; this way frames are packed
// into the buffer and reach the meter within this time.
constexpr int HAND_OVER_MS = 10;
// The kernel's buffer of one handle, where a burst waits while the capture
// thread is not running. The buffer is cut into blocks of 256 kB and the
// hand-over closes a block even when it holds one frame, so at the game's usual
// rates it lasts blocks x hand-over: 32 x 10 ms, a third of a second of a busy
// machine not running the thread. It stays resident in the meter.
constexpr int KERNEL_BUFFER_BYTES = 8 * 1024 * 1024;
constexpr std::uint32_t NETMASK_UNKNOWN = 0xFFFFFFFF;
constexpr char const LOOPBACK_MARK[] = "(loopback)";

std::atomic<bool> g_mirrored_capture { false };

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The error buffer's text up to its first zero byte.
std::string buffer_text(char const* buffer, std::size_t size)
{
    return to_valid_utf8(std::string_view(buffer, strnlen(buffer, size)));
}

// Rejects text with an inner NUL before it reaches the library as a C string.
Result<std::string> c_string(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return Error(fmt::format("nul byte found in provided data at position: {}", text.find('\0')));
    return std::string(text);
}

}

bool kernel_knows_interface(char const* name) { return if_nametoindex(name) != 0; }

void set_mirrored_capture(bool on) { g_mirrored_capture.store(on); }
bool mirrored_capture() { return g_mirrored_capture.load(); }

std::string capture_label(capture::CaptureDeviceInfo const& device)
{
    return device.description.empty() ? device.name : device.description;
}

std::vector<capture::CaptureDeviceInfo> devices_from_list(pcap_if_t const* list, bool (*is_network_interface)(char const* name))
{
    std::vector<capture::CaptureDeviceInfo> devices;
    for (auto const* entry = list; entry; entry = entry->next) {
        if (!entry->name || !is_network_interface(entry->name))
            continue;
        capture::CaptureDeviceInfo device;
        device.name = to_valid_utf8(entry->name);
        device.description = entry->description ? to_valid_utf8(entry->description) : std::string();
        device.has_addresses = entry->addresses != nullptr;
        device.loopback = (entry->flags & PCAP_IF_LOOPBACK) != 0;
        device.up = (entry->flags & PCAP_IF_UP) != 0;
        // Linux names its loopback "lo" without a description; the port detector
        // recognises loopback traffic by this word in the label.
        if (device.loopback && !contains(to_ascii_lower(capture_label(device)), "loopback"))
            device.description = fmt::format("{} {}", capture_label(device), LOOPBACK_MARK);
        devices.push_back(std::move(device));
    }
    return devices;
}

Result<std::vector<capture::CaptureDeviceInfo>> list_devices(capture::PcapLibrary const& library, bool (*is_network_interface)(char const* name))
{
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* list = nullptr;
    int status = library.required().pcap_findalldevs(&list, error);
    if (status != 0 || !list)
        return Error(fmt::format("pcap_findalldevs failed: {}", buffer_text(error, sizeof error)));
    auto devices = devices_from_list(list, is_network_interface ? is_network_interface : kernel_knows_interface);
    library.required().pcap_freealldevs(list);
    if (devices.empty())
        return Error("pcap_findalldevs failed: no network devices");
    return devices;
}

bool is_virtual_device(capture::CaptureDeviceInfo const& device)
{
    if (device.loopback)
        return true;
    if (contains(to_ascii_lower(device.name), "loopback"))
        return true;
    auto label = to_ascii_lower(capture_label(device));
    for (std::string_view word : { "loopback", "tap-windows", "tap", "wintun", "wireguard" }) {
        if (contains(label, word))
            return true;
    }
    return false;
}

std::vector<capture::CaptureDeviceInfo> usable_devices(std::vector<capture::CaptureDeviceInfo> const& devices)
{
    std::vector<capture::CaptureDeviceInfo> usable;
    bool mirrored = mirrored_capture();
    for (auto const& device : devices) {
        if (device.has_addresses || mirrored)
            usable.push_back(device);
    }
    return usable;
}

namespace {

// Opens in steps: a short time-out and a large buffer, so frames are neither
// held back nor dropped in a burst.
Result<capture::CaptureHandle> open_in_steps(std::shared_ptr<capture::PcapLibrary const> const& library, std::string const& name)
{
    auto const& steps = *library->open_group();
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = steps.pcap_create(name.c_str(), error);
    if (!handle)
        return Error(fmt::format("pcap_create failed: {}", buffer_text(error, sizeof error)));
    capture::CaptureHandle owned(library, handle);
    // Each setting fails only on an activated handle, which this is not yet.
    (void)steps.pcap_set_snaplen(handle, SNAPSHOT_LENGTH);
    (void)steps.pcap_set_promisc(handle, mirrored_capture() ? 1 : 0);
    (void)steps.pcap_set_timeout(handle, HAND_OVER_MS);
    (void)steps.pcap_set_buffer_size(handle, KERNEL_BUFFER_BYTES);
    int const status = steps.pcap_activate(handle);
    if (status < 0) {
        // The library's own text when it can say it, else its status number.
        std::string reason = library->has_filter_group() ? to_valid_utf8(library->filters().pcap_geterr(handle)) : std::string();
        if (reason.empty())
            reason = fmt::format("status {}", status);
        return Error(fmt::format("pcap_activate failed: {}", reason));
    }
    return owned;
}

}

Result<capture::CaptureHandle> open_device(std::shared_ptr<capture::PcapLibrary const> const& library, std::string_view name)
{
    auto c_name = c_string(name);
    if (!c_name)
        return Error(fmt::format("Invalid device name: {}", c_name.error().message()));
    if (library->open_group())
        return open_in_steps(library, *c_name);
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = library->required().pcap_open_live(c_name->c_str(), SNAPSHOT_LENGTH, mirrored_capture() ? 1 : 0, READ_TIMEOUT_MS, error);
    if (!handle)
        return Error(fmt::format("pcap_open_live failed: {}", buffer_text(error, sizeof error)));
    return capture::CaptureHandle(library, handle);
}

capture::FilterTexts filter_text(capture::FilterKind kind)
{
    std::string base;
    if (auto const* port = std::get_if<capture::PortFilter>(&kind))
        base = fmt::format("ip and tcp port {}", port->port);
    else
        base = "ip and tcp and not port 80 and not port 443";
    // Frames with one or two 802.1Q tags carry the same traffic.
    auto wrapped = fmt::format("({0}) or (vlan and (({0}) or (vlan and {0})))", base);
    return { std::move(wrapped), std::move(base) };
}

std::string filter_description(capture::FilterKind kind)
{
    if (auto const* port = std::get_if<capture::PortFilter>(&kind))
        return fmt::format("game port {} only", port->port);
    return "IPv4 TCP, not ports 80/443";
}

Result<void> set_filter(capture::PcapLibrary const& library, pcap_t* handle, std::string_view text)
{
    if (!library.has_filter_group())
        return Error("no pcap_setfilter");
    auto c_text = KY_TRY(c_string(text));
    auto const& filters = library.filters();
    bpf_program program {};
    {
        std::lock_guard lock(library.compile_lock());
        if (filters.pcap_compile(handle, &program, c_text.c_str(), 1, NETMASK_UNKNOWN) != 0)
            return Error(to_valid_utf8(filters.pcap_geterr(handle)));
    }
    Result<void> result;
    if (filters.pcap_setfilter(handle, &program) != 0)
        result = Error(to_valid_utf8(filters.pcap_geterr(handle)));
    filters.pcap_freecode(&program);
    return result;
}

Result<std::vector<std::string>> get_available_devices()
{
    auto library = KY_TRY(capture::PcapLibrary::load());
    auto devices = KY_TRY(list_devices(*library));
    std::vector<std::string> labels;
    for (auto const& device : usable_devices(devices))
        labels.push_back(capture_label(device));
    return labels;
}

}

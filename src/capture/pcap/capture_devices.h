#pragma once

#include "base/result.h"
#include "capture/pcap/pcap_library.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ky::capture {

// One capture device as the library lists it.
struct CaptureDeviceInfo {
    std::string name;
    // Empty when the device has none. A loopback device always carries "(loopback)".
    std::string description;
    bool has_addresses { false };
    bool loopback { false };
    // Whether the interface is up: one that is down cannot be opened yet.
    bool up { true };

    bool operator==(CaptureDeviceInfo const&) const = default;
};

// The filter wanted or installed on a capture handle: all IPv4 TCP but the web
// ports, or only the game server's port.
struct DefaultFilter {
    bool operator==(DefaultFilter const&) const = default;
};
struct PortFilter {
    std::uint16_t port { 0 };
    bool operator==(PortFilter const&) const = default;
};
using FilterKind = std::variant<DefaultFilter, PortFilter>;

// Filter texts: the base text and the one that also admits one or two 802.1Q tags.
struct FilterTexts {
    std::string wrapped;
    std::string base;
};

// An open capture handle; closed with the library's pcap_close when dropped.
class CaptureHandle {
public:
    CaptureHandle() = default;
    CaptureHandle(std::shared_ptr<PcapLibrary const> library, pcap_t* handle)
        : m_wpcap(std::move(library))
        , m_handle(handle)
    {
    }
    ~CaptureHandle() { close(); }
    CaptureHandle(CaptureHandle&& other) noexcept
        : m_wpcap(std::move(other.m_wpcap))
        , m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    CaptureHandle& operator=(CaptureHandle&& other) noexcept
    {
        if (this != &other) {
            close();
            m_wpcap = std::move(other.m_wpcap);
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }

    pcap_t* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void close()
    {
        if (m_handle)
            m_wpcap->required().pcap_close(m_handle);
        m_handle = nullptr;
    }

private:
    std::shared_ptr<PcapLibrary const> m_wpcap;
    pcap_t* m_handle { nullptr };
};

}

namespace ky::capture {

// How long one read of an open capture handle waits for packets (milliseconds).
constexpr int READ_TIMEOUT_MS = 100;

// Mirrored capture: the meter reads a mirrored copy of traffic of a game that
// runs elsewhere. Set once at start-up before any capture thread exists.
void set_mirrored_capture(bool on);
bool mirrored_capture();

// The text by which logs, packets, the device list and the hand-chosen device
// name a device: its description, else its name.
std::string capture_label(capture::CaptureDeviceInfo const& device);

// Lists the network devices in the library's order. Devices that are not
// network interfaces (the "any" pseudo-device, USB, D-Bus, Bluetooth or netfilter
// monitors) are left out. No device at all is the error
// "pcap_findalldevs failed: {}". Any thread.
Result<std::vector<capture::CaptureDeviceInfo>> list_devices(capture::PcapLibrary const& library, bool (*is_network_interface)(char const* name) = nullptr);

// Whether the kernel knows the name as a network interface (of this thread's namespace).
bool kernel_knows_interface(char const* name);

// Turns the library's list into devices; `is_network_interface` tells which
// names the kernel knows as network interfaces.
std::vector<capture::CaptureDeviceInfo> devices_from_list(pcap_if_t const* list, bool (*is_network_interface)(char const* name));

// Loopback, TAP, Wintun and WireGuard devices are virtual; the rest are physical.
bool is_virtual_device(capture::CaptureDeviceInfo const& device);

// The devices to capture on: those with an address, or all in mirrored capture.
std::vector<capture::CaptureDeviceInfo> usable_devices(std::vector<capture::CaptureDeviceInfo> const& devices);

// Opens a device for capture (snapshot 65535, promiscuous only in mirrored
// capture, read time-out 100 ms; 10 ms with a kernel buffer of 8 MB when the
// library opens in steps). Any thread.
Result<capture::CaptureHandle> open_device(std::shared_ptr<capture::PcapLibrary const> const& library, std::string_view name);

capture::FilterTexts filter_text(capture::FilterKind kind);

// The description of a filter in log lines.
std::string filter_description(capture::FilterKind kind);

// Compiles and installs a filter; the empty text matches every frame. Fails with
// "no pcap_setfilter" without the filter group, else with the library's text.
Result<void> set_filter(capture::PcapLibrary const& library, pcap_t* handle, std::string_view text);

// The body of the device list command: the labels of the usable devices, or the error text.
Result<std::vector<std::string>> get_available_devices();

}

#pragma once

#include "capture/pcap/pcap_library.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ky::test {

// A capture library made of plain functions over scripted devices, so that
// capture threads can be run without a network. One FakePcap exists at a time;
// its entry points may be called from any thread.
class FakePcap {
public:
    struct Device {
        Device(std::string name_, std::string description_ = {}, bool has_addresses_ = true, bool loopback_ = false, std::string open_error_ = {})
            : name(std::move(name_))
            , description(std::move(description_))
            , has_addresses(has_addresses_)
            , loopback(loopback_)
            , open_error(std::move(open_error_))
        {
        }
        std::string name;
        std::string description;
        bool has_addresses { true };
        bool loopback { false };
        // Opening fails with this text when set.
        std::string open_error;
        // Listed as up (an interface still coming up is listed down).
        bool up { true };
    };

    // What a read returns once the queued frames are used up.
    enum class AfterFrames {
        Wait, // nothing arrives: the read times out (after 100 ms unless set otherwise)
        Error, // a read error (-1)
        End, // the end of capture (-2)
    };

    explicit FakePcap(std::vector<Device> devices);
    ~FakePcap();
    FakePcap(FakePcap const&) = delete;
    FakePcap& operator=(FakePcap const&) = delete;

    // The library record over these fakes, with or without the filter group.
    std::shared_ptr<capture::PcapLibrary const> library(bool with_filters = true) const;

    // Frames that the handles of the device deliver, then `after`. The device's
    // first handle delivers every queued frame; a handle opened while another is
    // open only those queued after it opened. Frame n (from 1) is captured
    // 1,765,000,000 s + n ms.
    void queue_frames(std::string const& device, std::vector<std::vector<std::uint8_t>> const& frames, AfterFrames after = AfterFrames::Wait);
    // How long a read waits for a frame before it times out; 100 ms, as a real
    // handle, unless a test that steps the capture itself wants its answer at once.
    void set_read_timeout(std::chrono::milliseconds timeout);
    // Replaces the listed devices.
    void set_devices(std::vector<Device> devices);

    // The filter texts set on handles of the device, in order ("" clears).
    std::vector<std::string> filters_set(std::string const& device) const;
    int open_count(std::string const& device) const;
    // Reads tried on handles of the device: each capture pass reads at least once.
    int read_count(std::string const& device) const;
};

}

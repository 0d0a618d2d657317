#pragma once

#include "capture/pcap/capture_devices.h"
#include "capture/pcap/capture_policy.h"
#include "capture/pcap/capture_shared.h"
#include "capture/pcap/packet_channel.h"
#include "capture/pcap/pcap_library.h"
#include "capture/pcap/port_facts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

namespace ky::capture {

// What capture may be tuned with; the defaults are the program's.
struct CaptureOptions {
    // The clock of every interval; the port facts' clock unless set.
    std::function<std::uint64_t()> clock;
    // Whether the game window is open; unset asks the desktop (always true in
    // mirrored capture).
    std::function<bool()> game_window_present;
    // Which listed names are network interfaces; unset asks the kernel.
    bool (*is_network_interface)(char const* name) { nullptr };
    std::chrono::milliseconds physical_start_delay { 1500 };
    std::chrono::milliseconds watcher_period { 15000 };
    // Where the devices' drop counters go; unset keeps them to the capture.
    std::shared_ptr<CaptureDrops> drops;
};

// The capture context: one thread per usable device, a delayed start for the
// physical devices and a device watcher, all feeding one packet channel. The
// threads choose their filters by `port_facts`, which the capture dispatcher
// keeps.
// Created and started by one thread; threads it starts run until stop() or the
// object's end.
class PcapCapturer {
public:
    PcapCapturer(PacketSender sender, std::shared_ptr<PortFactsSource const> port_facts, CaptureOptions options = {});
    ~PcapCapturer();
    PcapCapturer(PcapCapturer const&) = delete;
    PcapCapturer& operator=(PcapCapturer const&) = delete;

    // Loads the library, lists the devices and starts the threads; returns at
    // once. Runs at most once; failures are logged at ERROR and leave capture off.
    void start_capture();
    // The same over a library record of the caller's (tests use fakes).
    void start_capture_with(std::shared_ptr<PcapLibrary const> library);

    // Stops every thread and waits for them: a thread waiting for frames wakes at
    // once, a thread in a blocking read (a library without a descriptor to wait
    // on) within its read time-out.
    void stop();

    bool running() const { return m_running->load(); }
    CaptureShared const& shared() const { return *m_shared; }

private:
    struct ThreadContext;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void spawn_capture_thread(CaptureDeviceInfo device, std::shared_ptr<PcapLibrary const> library);
    void spawn(std::function<void()> body);
    void reap_finished();
    void start_physical_devices(std::vector<CaptureDeviceInfo> devices, std::shared_ptr<PcapLibrary const> library);
    void watch_devices(std::shared_ptr<PcapLibrary const> library);
    // The thread body of one device: passes until stop() or the device's end.
    void capture_loop(ThreadContext context);
    // Sleeps for `duration` or until stop(); false when stopped.
    bool sleep_while_running(std::chrono::milliseconds duration);
    // Whether the game window is open, asked by one thread for all at most every 5 s.
    bool window_present();

    PacketSender m_sender;
    // Readable from stop() on: wakes every capture thread waiting for frames.
    int m_stop_fd { -1 };
    std::shared_ptr<std::atomic<bool>> m_running;
    std::shared_ptr<CaptureShared> m_shared;
    CaptureOptions m_options;
    bool m_started { false };
    SharedWindowAnswer m_window;

    // Guards m_workers and the stop wake-up.
    std::mutex m_workers_mutex;
    std::condition_variable m_stop_wake;
    bool m_stopping { false }; // guarded by m_workers_mutex
    std::list<Worker> m_workers; // guarded by m_workers_mutex
};

}

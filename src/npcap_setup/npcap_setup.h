#pragma once

#include "base/result.h"
#include "capture/pcap/pcap_capturer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

// Start-up's answer when capture is impossible: libpcap cannot be loaded, or
// the process may not capture (neither root nor CAP_NET_RAW). The meter runs
// on without capture and the pages are told, so that they can explain it.
namespace ky::npcap_setup {

// The ERROR line start-up logs when the probe fails.
inline constexpr char MISSING_TEXT[] = "Npcap is not installed — packet capture disabled";
// The page event, sent once with the payload null.
inline constexpr char MISSING_EVENT[] = "npcap-missing";
inline constexpr std::chrono::milliseconds NOTICE_DELAY { 2000 };

// What the notice needs of the application: a task on the async runtime after
// a delay, and an event to every page. The application core implements it.
class NoticeHost {
public:
    virtual ~NoticeHost() = default;
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual Result<void> emit_to_pages(std::string_view event, std::string_view json_payload) = 0;
};

// Whether capture can work at all: the library loads and the process may
// capture. The error text says which is missing. Any thread.
Result<void> probe();

// Drops the capture context (so the capture dispatcher sees its channel closed)
// and schedules notify_missing after NOTICE_DELAY. Start-up thread.
void spawn_missing_notice(NoticeHost& host, std::unique_ptr<capture::PcapCapturer> capturer);

// Emits "npcap-missing" with the payload null; a failed emit is dropped.
void notify_missing(NoticeHost& host);

}

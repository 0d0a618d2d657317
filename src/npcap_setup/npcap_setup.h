#pragma once

#include "base/result.h"
#include "capture/pcap/pcap_capturer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

// The window whose page must have loaded before the notice goes out.
inline constexpr char NOTICE_PAGE[] = "main";

// What the notice needs of the application: a task on the async runtime after
// a delay, and an event to every page. The application core implements it.
// The host also keeps whether the notice is due and the meter's page has
// loaded, so that a page still loading when the delay ends is told once it has.
class NoticeHost {
public:
    virtual ~NoticeHost() = default;
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual Result<void> emit_to_pages(std::string_view event, std::string_view json_payload) = 0;

private:
    friend void notify_missing(NoticeHost& host);
    friend void page_loaded(NoticeHost& host, std::string_view label);
    void send_when_ready();

    std::mutex m_mutex;
    bool m_due { false }; // guarded by m_mutex
    bool m_page_ready { false }; // guarded by m_mutex
    bool m_sent { false }; // guarded by m_mutex
};

// Which of the two things capture needs is missing.
enum class Lack : std::uint8_t {
    Library, // libpcap cannot be loaded
    CaptureRight, // the process may not capture (neither root nor CAP_NET_RAW)
};

// What the probe found missing: which, and the text that says so.
struct Missing {
    Lack lack;
    std::string text;
};

// The name the pages know a lack by: "library" or "captureRight".
std::string_view lack_name(Lack lack);

// The probe's answer from its two facts: the library's load result and whether
// the process may capture. The library is asked about first: without it the
// right is no use. Nothing when capture can work.
std::optional<Missing> missing_from(Result<void> const& library, bool may_capture);

// Whether capture can work at all: the library loads and the process may
// capture; what is missing otherwise. Any thread.
std::optional<Missing> probe();

// Drops the capture context (so the capture dispatcher sees its channel closed)
// and schedules notify_missing after NOTICE_DELAY. Start-up thread.
void spawn_missing_notice(NoticeHost& host, std::unique_ptr<capture::PcapCapturer> capturer);

// Emits "npcap-missing" with the payload null once the meter's page has
// loaded (at once when it has); a failed emit is dropped. Any thread.
void notify_missing(NoticeHost& host);

// A window's page has loaded: the meter's sends a notice that fell due while it
// was loading. Any thread.
void page_loaded(NoticeHost& host, std::string_view label);

}

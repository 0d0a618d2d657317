#include "npcap_setup/npcap_setup.h"

#include "capture/pcap/pcap_library.h"
#include "platform/elevation.h"

namespace ky::npcap_setup {

std::string_view lack_name(Lack lack) { return lack == Lack::Library ? "library" : "captureRight"; }

std::optional<Missing> missing_from(Result<void> const& library, bool may_capture)
{
    if (!library)
        return Missing { Lack::Library, library.error().message() };
    if (!may_capture)
        return Missing { Lack::CaptureRight, "Packet capture needs root or the capture capability (cap_net_raw) for this program" };
    return std::nullopt;
}

std::optional<Missing> probe()
{
    // Loading binds and releases the library again, as the capture start will bind it anew.
    auto loaded = capture::PcapLibrary::load();
    auto const library = loaded ? Result<void> {} : Result<void>(loaded.error());
    return missing_from(library, elevation::is_elevated());
}

void spawn_missing_notice(NoticeHost& host, std::unique_ptr<capture::PcapCapturer> capturer)
{
    capturer.reset();
    host.run_after(NOTICE_DELAY, [&host] { notify_missing(host); });
}

void notify_missing(NoticeHost& host)
{
    std::lock_guard lock(host.m_mutex);
    host.m_due = true;
    host.send_when_ready();
}

void page_loaded(NoticeHost& host, std::string_view label)
{
    if (label != NOTICE_PAGE)
        return;
    std::lock_guard lock(host.m_mutex);
    host.m_page_ready = true;
    host.send_when_ready();
}

// An event sent before the page listens is lost, so the notice waits for the
// page; it goes out once, and a failed emit is not tried again.
void NoticeHost::send_when_ready()
{
    if (!m_due || !m_page_ready || m_sent)
        return;
    m_sent = true;
    (void)emit_to_pages(MISSING_EVENT, "null");
}

}

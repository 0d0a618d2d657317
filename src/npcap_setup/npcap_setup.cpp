#include "npcap_setup/npcap_setup.h"

#include "capture/pcap/pcap_library.h"
#include "platform/elevation.h"

namespace ky::npcap_setup {

Result<void> probe()
{
    // Loading binds and releases the library again, as the capture start will bind it anew.
    KY_TRY(capture::PcapLibrary::load());
    if (!elevation::is_elevated())
        return Error("Packet capture needs root or the capture capability (cap_net_raw) for this program");
    return {};
}

void spawn_missing_notice(NoticeHost& host, std::unique_ptr<capture::PcapCapturer> capturer)
{
    capturer.reset();
    host.run_after(NOTICE_DELAY, [&host] { notify_missing(host); });
}

void notify_missing(NoticeHost& host)
{
    // The pages ask again when they load; nothing is lost when this fails.
    (void)host.emit_to_pages(MISSING_EVENT, "null");
}

}

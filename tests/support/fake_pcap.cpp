/*
 * Implements the entry points of a packet capture library as plain functions over scripted
 * devices, together with the methods by which a test feeds them and reads back what happened.
 * Frames queued for a device go into its script, and a handle walks them with its own index, so
 * several handles can share one script. A read with nothing left ends as the script says, or waits
 * for more until the timeout. The functions share one global state, so handles must be closed and
 * reading threads finished before the FakePcap is destroyed.
 */
#include "support/fake_pcap.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace ky::test {

namespace {

struct Handle {
    std::string device;
    std::size_t next_frame { 0 };
    pcap_pkthdr header {};
    char error[PCAP_ERRBUF_SIZE] {};
};

// What one device name delivers and has recorded. An entry appears on first use, so frames can be
// queued before the device is opened or even listed, and the counts outlast the handles.
struct DeviceScript {
    std::vector<std::vector<std::uint8_t>> frames;
    FakePcap::AfterFrames after { FakePcap::AfterFrames::Wait };
    std::vector<std::string> filters;
    int opens { 0 };
    int open_handles { 0 };
    int reads { 0 };
};

// The state behind the entry points; guarded by its mutex.
struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FakePcap::Device> devices; // guarded by mutex
    std::map<std::string, DeviceScript> scripts; // guarded by mutex
    // A deque keeps its elements in place while it grows at the end; the next pointers, and the
    // name pointers into strings, rely on that.
    std::deque<pcap_if_t> list; // guarded by mutex
    std::deque<std::string> strings; // guarded by mutex
    pcap_addr_t address {};
    std::chrono::milliseconds read_timeout { 100 }; // guarded by mutex
};

State* g_state = nullptr;

int find_all(pcap_if_t** out, char* error)
{
    std::lock_guard lock(g_state->mutex);
    g_state->list.clear();
    g_state->strings.clear();
    pcap_if_t* previous = nullptr;
    for (auto const& device : g_state->devices) {
        auto& entry = g_state->list.emplace_back();
        entry = {};
        entry.name = g_state->strings.emplace_back(device.name).data();
        entry.description = device.description.empty() ? nullptr : g_state->strings.emplace_back(device.description).data();
        entry.addresses = device.has_addresses ? &g_state->address : nullptr;
        entry.flags = (device.loopback ? PCAP_IF_LOOPBACK : 0) | (device.up ? PCAP_IF_UP : 0);
        if (previous)
            previous->next = &entry;
        previous = &entry;
    }
    *out = g_state->list.empty() ? nullptr : &g_state->list.front();
    if (!*out)
        std::strcpy(error, "no devices");
    return 0;
}

// find_all keeps ownership of the list: its entries stay valid until the next find_all clears
// them, so there is nothing to free here.
void free_all(pcap_if_t*) { }

pcap_t* open_live(char const* name, int, int, int, char* error)
{
    std::lock_guard lock(g_state->mutex);
    for (auto const& device : g_state->devices) {
        if (device.name != name)
            continue;
        if (!device.open_error.empty()) {
            std::snprintf(error, PCAP_ERRBUF_SIZE, "%s", device.open_error.c_str());
            return nullptr;
        }
        auto& script = g_state->scripts[name];
        ++script.opens;
        auto* handle = new Handle;
        handle->device = name;
        // A second capture of the same traffic sees only what arrives after it opened.
        if (script.open_handles > 0)
            handle->next_frame = script.frames.size();
        // Raised only after the check above, or a handle would count itself and the first one
        // would skip what is queued. Once every handle is closed, the next one starts at frame 0
        // again.
        ++script.open_handles;
        return reinterpret_cast<pcap_t*>(handle);
    }
    std::snprintf(error, PCAP_ERRBUF_SIZE, "%s: No such device exists", name);
    return nullptr;
}

Handle* as_handle(pcap_t* pcap) { return reinterpret_cast<Handle*>(pcap); }

void close_handle(pcap_t* pcap)
{
    auto* handle = as_handle(pcap);
    {
        std::lock_guard lock(g_state->mutex);
        --g_state->scripts[handle->device].open_handles;
    }
    delete handle;
}

// Returns 1 with a frame, 0 on a timeout, or the script's error or end code once this handle has
// used up the frames. The deadline is fixed before the loop, so wake-ups caused by other devices
// do not lengthen the wait.
int next_ex(pcap_t* pcap, pcap_pkthdr** header, u_char const** data)
{
    auto* handle = as_handle(pcap);
    std::unique_lock lock(g_state->mutex);
    auto deadline = std::chrono::steady_clock::now() + g_state->read_timeout;
    ++g_state->scripts[handle->device].reads;
    for (;;) {
        auto& script = g_state->scripts[handle->device];
        if (handle->next_frame < script.frames.size()) {
            // The device's frames are 1 ms apart, whichever handle reads them.
            auto& frame = script.frames[handle->next_frame++];
            handle->header.ts.tv_sec = 1'765'000'000;
            handle->header.ts.tv_usec = static_cast<suseconds_t>(handle->next_frame * 1000);
            handle->header.caplen = static_cast<bpf_u_int32>(frame.size());
            handle->header.len = handle->header.caplen;
            *header = &handle->header;
            *data = frame.data();
            // The data pointer stays good after the lock is released: frames are never removed,
            // and growing the outer vector moves the inner ones without moving their bytes. The
            // header belongs to the handle and is overwritten by its next read.
            return 1;
        }
        if (script.after == FakePcap::AfterFrames::Error)
            return PCAP_ERROR;
        if (script.after == FakePcap::AfterFrames::End)
            return PCAP_ERROR_BREAK;
        if (g_state->read_timeout.count() == 0 || g_state->changed.wait_until(lock, deadline) == std::cv_status::timeout)
            return 0;
    }
}

int datalink(pcap_t*) { return DLT_EN10MB; }

int compile(pcap_t* pcap, bpf_program* program, char const* text, int, bpf_u_int32)
{
    // The fake program carries the text to set_filter.
    program->bf_len = 0;
    program->bf_insns = reinterpret_cast<bpf_insn*>(strdup(text));
    return 0;
}

int set_filter(pcap_t* pcap, bpf_program* program)
{
    std::lock_guard lock(g_state->mutex);
    g_state->scripts[as_handle(pcap)->device].filters.emplace_back(reinterpret_cast<char const*>(program->bf_insns));
    return 0;
}

// Releases the copy made by compile. set_filter has stored a string of its own, so this may follow
// it at once.
void free_code(bpf_program* program)
{
    std::free(program->bf_insns);
    program->bf_insns = nullptr;
}

char* get_error(pcap_t* pcap) { return as_handle(pcap)->error; }

int set_nonblock(pcap_t*, int, char*) { return 0; }

}

FakePcap::FakePcap(std::vector<Device> devices)
{
    g_state = new State;
    g_state->devices = std::move(devices);
}

FakePcap::~FakePcap()
{
    delete g_state;
    g_state = nullptr;
}

std::shared_ptr<capture::PcapLibrary const> FakePcap::library(bool with_filters) const
{
    capture::PcapLibrary::Required required { find_all, free_all, open_live, close_handle, next_ex, datalink };
    std::optional<capture::PcapLibrary::FilterGroup> filters;
    if (with_filters)
        filters = capture::PcapLibrary::FilterGroup { compile, set_filter, free_code, get_error, set_nonblock };
    return capture::PcapLibrary::from_entry_points(required, filters);
}

// Appends the frames, but `after` replaces the earlier choice for the whole device. An empty list
// with End therefore wakes a waiting read and makes it return PCAP_ERROR_BREAK.
void FakePcap::queue_frames(std::string const& device, std::vector<std::vector<std::uint8_t>> const& frames, AfterFrames after)
{
    std::lock_guard lock(g_state->mutex);
    auto& script = g_state->scripts[device];
    script.frames.insert(script.frames.end(), frames.begin(), frames.end());
    script.after = after;
    g_state->changed.notify_all();
}

void FakePcap::set_read_timeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(g_state->mutex);
    g_state->read_timeout = timeout;
}

// Scripts and open handles stay as they are, so a handle opened earlier still delivers after its
// device has left the list.
void FakePcap::set_devices(std::vector<Device> devices)
{
    std::lock_guard lock(g_state->mutex);
    g_state->devices = std::move(devices);
}

std::vector<std::string> FakePcap::filters_set(std::string const& device) const
{
    std::lock_guard lock(g_state->mutex);
    return g_state->scripts[device].filters;
}

int FakePcap::open_count(std::string const& device) const
{
    std::lock_guard lock(g_state->mutex);
    return g_state->scripts[device].opens;
}

}

namespace ky::test {

int FakePcap::read_count(std::string const& device) const
{
    std::lock_guard lock(g_state->mutex);
    return g_state->scripts[device].reads;
}

}

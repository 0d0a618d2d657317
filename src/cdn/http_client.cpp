/*
 * Drives https GETs through curl's multi interface on one thread. HttpClient::send queues a
 * request under the mutex and wakes that thread; run() takes the queue, begin() and open() turn
 * each entry into a Transfer, and curl then calls on_header_line and on_body_bytes, which feed the
 * request's handlers. Every way out, from a refused address to a stop, goes through end_with,
 * which calls on_end. The mutex is not held while a handler runs, so a handler may itself send or
 * stop.
 */
#include "cdn/http_client.h"

#include "cdn/response_headers.h"
#include "logging/log.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ky::cdn {

namespace {

constexpr char const STOPPED[] = "the HTTP client has stopped";

// The longest rest in curl's poll. Every send and stop wakes it at once, and
// curl's own timers cut it short while transfers run, so an idle meter's
// thread wakes only this seldom.
constexpr int POLL_MILLISECONDS = 60000;

bool starts_with_https(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

// Setting bit 0x20 maps an ASCII capital to its small letter ('C' 0x43 becomes 'c' 0x63), which is
// enough for the two header names compared here.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    }
    return true;
}

// curl hands over header lines with their line ending, so the blank line that closes a head
// becomes empty here.
std::string_view trim_line(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// curl's global set-up has to come before any handle is made; the flag keeps it to one call
// however many clients start.
void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A request waiting between send() and the thread's next round.
struct Pending {
    HttpRequest request;
    ResponseHandlers handlers;
};

// One transfer, owned by the thread "http" from start to end.
struct Transfer {
    CURL* easy { nullptr };
    // curl does not copy this list, so it must outlive the easy handle's use of it; the destructor
    // therefore frees it second.
    curl_slist* headers { nullptr };
    ResponseHandlers handlers;
    // curl writes here through a raw pointer, as it does with the Transfer itself in its
    // callbacks. The object must stay at one address, hence the unique_ptr.
    char error_text[CURL_ERROR_SIZE] {};
    // The current response's Content-Length and Content-Range values, reset at
    // each status line, so an interim 1xx leaves nothing behind. Only these are
    // kept: no server makes the head grow in memory.
    std::vector<std::pair<std::string, std::string>> fields;
    // True once a final head was read and parsed; it stays false through interim responses.
    bool head_done { false };
    // What a handler (or the head's own check) ended the transfer with.
    std::optional<Error> ended_by;

    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (headers)
            curl_slist_free_all(headers);
    }

    // Builds the head from the kept fields. Repeated lengths must agree: 5 and 5 give 5, 5 and 7
    // fail. Of several Content-Range values the last one stands.
    Result<HttpHead> head(long status) const
    {
        HttpHead head;
        head.status = static_cast<int>(status);
        for (auto const& [name, value] : fields) {
            if (equals_ignoring_case(name, "content-length")) {
                auto length = KY_TRY(parse_content_length(value));
                // Two lengths that disagree leave the body's end unknown.
                if (head.content_length && *head.content_length != length)
                    return Error("the server sent a bad Content-Length");
                head.content_length = length;
            } else if (equals_ignoring_case(name, "content-range")) {
                head.content_range = value;
            }
        }
        return head;
    }
};

// Called by curl for each header line. Returning anything but the full length makes curl abort the
// transfer, so each refusal first stores its reason in ended_by for finish(). It is noexcept
// because an exception must not unwind through curl's C frames.
size_t on_header_line(char* data, size_t size, size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    size_t const length = size * count;
    std::string_view const line(data, length);
    // A new status line starts a new response: after a 103 and its fields, the 200 that follows
    // begins with none of them.
    if (line.starts_with("HTTP/")) {
        transfer.fields.clear();
        transfer.head_done = false;
        return length;
    }
    if (trim_line(line).empty()) {
        // The blank line after trailers ends nothing new.
        if (transfer.head_done)
            return length;
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        // An interim response leaves head_done false, so on_head waits for the final one.
        if (status >= 100 && status <= 199)
            return length;
        auto head = transfer.head(status);
        if (!head) {
            transfer.ended_by = std::move(head.error());
            return 0;
        }
        transfer.head_done = true;
        if (transfer.handlers.on_head) {
            if (auto accepted = transfer.handlers.on_head(*head); !accepted) {
                transfer.ended_by = std::move(accepted.error());
                return 0;
            }
        }
        return length;
    }
    // Lines without a colon are passed over rather than failing the transfer.
    auto const colon = line.find(':');
    if (colon == std::string_view::npos)
        return length;
    auto const name = trim_line(line.substr(0, colon));
    if (equals_ignoring_case(name, "content-length") || equals_ignoring_case(name, "content-range")) {
        // More than a few copies of them is no answer a client can trust.
        if (transfer.fields.size() >= 8) {
            transfer.ended_by = Error("the server sent a bad head");
            return 0;
        }
        transfer.fields.emplace_back(std::string(name), std::string(trim_line(line.substr(colon + 1))));
    }
    return length;
}

// Follows the same rule as on_header_line: a short count aborts the transfer, and ended_by says
// why.
size_t on_body_bytes(char* data, size_t size, size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    size_t const length = size * count;
    if (!transfer.head_done) {
        transfer.ended_by = Error("the server sent a body without a head");
        return 0;
    }
    // Without an on_body handler the bytes count as taken, so the transfer goes on and the body is
    // dropped.
    if (length == 0 || !transfer.handlers.on_body)
        return length;
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(data);
    if (auto taken = transfer.handlers.on_body(std::span<std::uint8_t const>(bytes, length)); !taken) {
        transfer.ended_by = std::move(taken.error());
        return 0;
    }
    return length;
}

// Moves on_end out first, since clearing the handlers would destroy it too. What it captured lives
// until the call returns.
void end_with(ResponseHandlers& handlers, Result<void> outcome)
{
    auto on_end = std::move(handlers.on_end);
    // The other handlers may hold what on_end hands on; drop them first.
    handlers = {};
    if (on_end)
        on_end(std::move(outcome));
}

}

// The state shared by the client object and its thread. Other threads reach the thread's work only
// through the fields under the mutex and curl_multi_wakeup, the one multi call curl allows from
// another thread.
struct HttpClient::Impl {
    HttpConfig config;
    Delay delay;
    CURLM* multi { nullptr };
    std::thread thread;
    // Why the thread never ran; empty while it runs.
    std::optional<std::string> start_failure;

    // Guards pending and stopping.
    std::mutex mutex;
    std::vector<Pending> pending; // guarded by mutex
    bool stopping { false }; // guarded by mutex
    // Set by the first stop(), so that only one caller joins or detaches the thread.
    bool joined { false }; // guarded by mutex

    // Only the thread "http" touches these.
    std::map<CURL*, std::unique_ptr<Transfer>> transfers;

    Impl(HttpConfig config_, Delay delay_)
        : config(std::move(config_))
        , delay(delay_)
    {
    }

    // curl wants the easy handles removed before the multi handle goes; run() has emptied the
    // transfers before it returns.
    ~Impl()
    {
        if (multi)
            curl_multi_cleanup(multi);
    }

    // Sets up a transfer without starting it. The handlers move into it only at the very end, so
    // after an error the caller still has them and can call on_end.
    Result<std::unique_ptr<Transfer>> open(HttpRequest const& request, ResponseHandlers& handlers)
    {
        if (!starts_with_https(request.url))
            return Error(fmt::format("not an https address: {}", request.url));
        auto transfer = std::make_unique<Transfer>();
        transfer->easy = curl_easy_init();
        if (!transfer->easy)
            return Error("the HTTP client could not start a transfer");
        CURL* easy = transfer->easy;
        // The request's own limit wins: 15 s there replaces a configured 30 s, and Delay then
        // divides it.
        auto const timeout = delay.timeout(request.timeout.value_or(config.request_timeout));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_text);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        // Keeps curl from using signals for its time-outs, which would disturb a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Only https, also after a redirect, which is never followed anyway: a 3xx
        // comes back as its status.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // The peer check demands a certificate chain to a trusted authority; the value 2 on the
        // next line demands that the certificate also names the host.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (config.extra_ca_file)
            curl_easy_setopt(easy, CURLOPT_CAINFO, config.extra_ca_file->c_str());
        // Behind a tunnelling proxy, the proxy's own answer to CONNECT would otherwise reach
        // on_header_line and pass for the server's head.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, config.user_agent.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(delay.timeout(config.connect_timeout).count()));
        // curl reads 0 as no limit here. Delay::timeout gives 0 only for a nominal time-out of
        // zero or less, so dividing a short one cannot switch the limit off.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        // An open-ended range: a start of 500 sends "Range: bytes=500-", which asks for everything
        // from the 501st byte on.
        if (request.range_start) {
            auto const range = fmt::format("Range: bytes={}-", *request.range_start);
            transfer->headers = curl_slist_append(nullptr, range.c_str());
            if (!transfer->headers)
                return Error("the HTTP client could not start a transfer");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_bytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        // curl copies the address, so the request need not outlive this call.
        if (curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) != CURLE_OK)
            return Error(fmt::format("not a valid address: {}", request.url));
        transfer->handlers = std::move(handlers);
        return transfer;
    }

    // Until open() succeeds the handlers are in the pending request, afterwards in the transfer;
    // each failure ends the set that holds them.
    void begin(Pending pending_request)
    {
        auto transfer = open(pending_request.request, pending_request.handlers);
        if (!transfer) {
            end_with(pending_request.handlers, std::move(transfer.error()));
            return;
        }
        CURL* easy = (*transfer)->easy;
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            end_with((*transfer)->handlers, Error("the HTTP client could not start a transfer"));
            return;
        }
        // Keyed by the easy handle because that is what curl's completion messages name.
        transfers.emplace(easy, std::move(*transfer));
    }

    void finish(CURL* easy, CURLcode code)
    {
        auto found = transfers.find(easy);
        if (found == transfers.end())
            return;
        auto transfer = std::move(found->second);
        transfers.erase(found);
        // Must come before the transfer is destroyed at the end of this method, which cleans up
        // the easy handle. It also invalidates curl's message, whose values were passed in as
        // copies.
        curl_multi_remove_handle(multi, easy);
        Result<void> outcome {};
        // A handler's own error comes first, because curl reports such an end only as a failed
        // write. Next comes curl's detailed text, or its general one when the buffer is empty.
        if (transfer->ended_by)
            outcome = std::move(*transfer->ended_by);
        else if (code != CURLE_OK)
            outcome = Error(transfer->error_text[0] ? std::string(transfer->error_text) : std::string(curl_easy_strerror(code)));
        else if (!transfer->head_done)
            outcome = Error("the server sent no answer");
        end_with(transfer->handlers, std::move(outcome));
    }

    // Each round takes new requests, lets curl move data, ends what is done and sleeps. Once
    // stopping is seen, the transfers in flight and then the queued requests are ended.
    void run()
    {
        while (true) {
            std::vector<Pending> arrived;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    break;
                // Swapping keeps the lock short and leaves it free while begin() calls handlers
                // that may send again.
                arrived.swap(pending);
            }
            for (auto& request : arrived)
                begin(std::move(request));
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    finish(message->easy_handle, message->data.result);
            }
            // A wakeup sent while no poll is running makes the next poll return at once, so a
            // request queued since the swap does not wait out the full rest.
            curl_multi_poll(multi, nullptr, 0, POLL_MILLISECONDS, nullptr);
        }
        while (!transfers.empty())
            finish_stopped(transfers.begin()->first);
        std::vector<Pending> left;
        {
            std::lock_guard lock(mutex);
            // One swap is enough: with stopping set, send() queues nothing more.
            left.swap(pending);
        }
        for (auto& request : left)
            end_with(request.handlers, Error(STOPPED));
    }

    void finish_stopped(CURL* easy)
    {
        auto transfer = std::move(transfers.at(easy));
        transfers.erase(easy);
        curl_multi_remove_handle(multi, easy);
        end_with(transfer->handlers, Error(STOPPED));
    }
};

// Sets start_failure, if at all, before the client is handed out, which is why send() can read it
// without the lock.
std::shared_ptr<HttpClient> HttpClient::start(HttpConfig config, Delay delay)
{
    init_curl_once();
    // The thread holds the state too: the last holder of the client may let go
    // of it from a handler, on the thread itself.
    auto impl = std::make_shared<Impl>(std::move(config), delay);
    impl->multi = curl_multi_init();
    if (!impl->multi) {
        impl->start_failure = "the HTTP client could not start";
    } else {
        try {
            // The captured pointer keeps Impl alive until run() returns, so letting go of the
            // client is not enough to end the thread; its destructor has to call stop().
            impl->thread = std::thread([impl]() noexcept {
                pthread_setname_np(pthread_self(), "http");
                impl->run();
            });
        } catch (std::system_error const& error) {
            impl->start_failure = fmt::format("the HTTP client could not start: {}", error.what());
        }
    }
    if (impl->start_failure)
        KY_ERROR("{}", *impl->start_failure);
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpClient::HttpClient(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

HttpClient::~HttpClient() { stop(); }

void HttpClient::send(HttpRequest request, ResponseHandlers handlers)
{
    if (m_impl->start_failure) {
        end_with(handlers, Error(*m_impl->start_failure));
        return;
    }
    {
        // Testing stopping and queueing under one lock leaves no gap: a request is either queued
        // in time for run() to end it or refused below.
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->stopping) {
            m_impl->pending.push_back({ std::move(request), std::move(handlers) });
            curl_multi_wakeup(m_impl->multi);
            return;
        }
    }
    // Reached with the handlers still intact, and after the lock is released, since on_end may
    // call send() again.
    end_with(handlers, Error(STOPPED));
}

Delay const& HttpClient::delay() const { return m_impl->delay; }

void HttpClient::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        // A second caller returns at once, even while the first is still waiting in join.
        if (m_impl->joined)
            return;
        m_impl->stopping = true;
        m_impl->joined = true;
        if (m_impl->multi)
            curl_multi_wakeup(m_impl->multi);
    }
    // There is nothing to join when the thread never started.
    if (!m_impl->thread.joinable())
        return;
    // From a handler the thread ends once the handler returns.
    if (m_impl->thread.get_id() == std::this_thread::get_id())
        m_impl->thread.detach();
    else
        m_impl->thread.join();
}

HttpConfig program_http_config(std::string_view version)
{
    HttpConfig config;
    config.user_agent = fmt::format("Solvey-DPS/{}", version);
    // Nominal values: open() still passes them through Delay::timeout.
    config.connect_timeout = std::chrono::seconds(10);
    config.request_timeout = std::chrono::seconds(30);
    return config;
}

}

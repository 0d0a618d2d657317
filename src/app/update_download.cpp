/*
 * Streams one package over HTTP into a file the caller opened, hashing the chunks on the way. Each
 * request runs send, on_head, on_body for every chunk, then on_end, which finishes, gives up or
 * sets a timer that calls send again. The byte count held in m_downloaded links the requests: it
 * is the start of the next range, the offset of the next write and the base of the percentage. The
 * object has no outside owner; the handlers and timers hold it, and its end delivers an answer if
 * none was given.
 */
#include "app/update_download.h"

#include "base/hex.h"
#include "cdn/response_headers.h"
#include "logging/log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <mutex>
#include <sodium.h>
#include <unistd.h>

namespace ky::app {

namespace {

std::string too_large_text() { return fmt::format("the update package is larger than {} bytes", LARGEST_PACKAGE); }

// One package download; shared by the handlers of its requests and the timers
// between them. The handlers of one request run one at a time on the client's
// thread and a resume starts only after the request before it has ended, yet the
// state is kept under a lock so that no reader depends on that.
class Download : public std::enable_shared_from_this<Download> {
public:
    Download(std::shared_ptr<cdn::Transport> transport, std::string url, int fd, std::function<void(std::uint64_t)> progress,
        std::function<void(Result<std::string>)> done)
        : m_transport(std::move(transport))
        , m_url(std::move(url))
        , m_fd(fd)
        , m_progress(std::move(progress))
        , m_done(std::move(done))
    {
        crypto_hash_sha256_init(&m_digest);
    }

    // A download whose next request never comes (its timer dropped when the
    // program ends) still answers, so nobody waits for it forever.
    ~Download() { deliver(Result<std::string>(Error("the download was stopped"))); }

    Download(Download const&) = delete;
    Download& operator=(Download const&) = delete;

    void send()
    {
        cdn::HttpRequest request { .url = m_url, .timeout = PACKAGE_REQUEST_TIMEOUT, .range_start = std::nullopt };
        {
            std::lock_guard lock(m_mutex);
            // With nothing held, no range is sent and the whole package is asked for.
            if (m_downloaded > 0)
                request.range_start = m_downloaded;
            m_fatal = false;
        }
        auto self = shared_from_this();
        m_transport->send(std::move(request),
            {
                .on_head = [self](cdn::HttpHead const& head) { return self->on_head(head); },
                .on_body = [self](std::span<std::uint8_t const> chunk) { return self->on_body(chunk); },
                .on_end = [self](Result<void> end) { self->on_end(std::move(end)); },
            });
    }

private:
    // Empties the file and forgets what was held: the next byte written is the first.
    Result<void> start_over()
    {
        // The caller holds m_mutex. Cutting the length is enough, since pwrite names its offset
        // and the descriptor's own position is not used. If it fails, the count and the digest
        // stay as they were.
        if (::ftruncate(m_fd, 0) != 0)
            return Error::from_errno(errno, "Could not empty the update package file");
        m_downloaded = 0;
        crypto_hash_sha256_init(&m_digest);
        return {};
    }

    Result<void> on_head(cdn::HttpHead const& head)
    {
        std::lock_guard lock(m_mutex);
        if (head.status == 200 && m_downloaded > 0) {
            // The server ignored the range and sends the whole package again.
            KY_TRY_VOID(start_over());
        } else if (head.status == 206) {
            auto range = head.content_range ? cdn::parse_content_range(*head.content_range) : Result<cdn::ContentRange>(Error("the server sent no Content-Range"));
            // With 1000 bytes held, only a range whose first byte is 1000 may be appended.
            if (!range || range->first != m_downloaded) {
                // Bytes from elsewhere cannot follow the ones held: the next request starts over.
                std::uint64_t const held = m_downloaded;
                // start_over sets m_downloaded to 0, so the old count is saved first for the
                // message.
                KY_TRY_VOID(start_over());
                if (!range)
                    return range.error();
                return Error(fmt::format("the server resumed at byte {}, not at {}", range->first, held));
            }
        } else if (head.status < 200 || head.status > 299) {
            return Error(cdn::status_error_text(head.status));
        }
        if (m_total == 0) {
            // A 206 declares only the part still to come, so the held bytes are added: 300 held
            // and 700 declared give 1000. A declared size over the limit becomes LARGEST_PACKAGE +
            // 1, which keeps the sum from overflowing and still trips the test below.
            std::uint64_t const declared = head.content_length.value_or(0);
            m_total = declared > LARGEST_PACKAGE ? LARGEST_PACKAGE + 1 : m_downloaded + declared;
        }
        if (m_total > LARGEST_PACKAGE)
            return fatal(too_large_text());
        return {};
    }

    Result<void> on_body(std::span<std::uint8_t const> chunk)
    {
        std::uint64_t percent = 0;
        {
            std::lock_guard lock(m_mutex);
            // Catches a body that outgrows its declared size or declares none. m_downloaded never
            // passes the limit, so the subtraction cannot wrap: with 268,435,000 bytes held there
            // is room for 456 more.
            if (chunk.size() > LARGEST_PACKAGE - m_downloaded)
                return fatal(too_large_text());
            crypto_hash_sha256_update(&m_digest, chunk.data(), chunk.size());
            std::size_t written = 0;
            // pwrite may take fewer bytes than offered, so the loop goes on from where it stopped;
            // a call interrupted by a signal is repeated.
            while (written < chunk.size()) {
                ssize_t count = ::pwrite(m_fd, chunk.data() + written, chunk.size() - written, static_cast<off_t>(m_downloaded + written));
                if (count < 0 && errno == EINTR)
                    continue;
                if (count < 0)
                    return Error::from_errno(errno, "Could not write the update package");
                written += static_cast<std::size_t>(count);
            }
            m_downloaded += chunk.size();
            if (m_total == 0)
                return {};
            // Rounded down: 1,500 of 4,000 bytes gives 37. The cap holds it at 100 if more arrives
            // than was declared.
            percent = std::min<std::uint64_t>(m_downloaded * 100 / m_total, 100);
            if (percent == m_last_percent)
                return {};
            m_last_percent = percent;
        }
        // Called after the lock is released, so a slow callback does not hold up other users of
        // the state.
        if (m_progress)
            m_progress(percent);
        KY_INFO("Download: {}%", percent);
        return {};
    }

    void on_end(Result<void> end)
    {
        if (end)
            return finish();
        std::uint32_t resume = 0;
        std::uint64_t held = 0;
        {
            std::lock_guard lock(m_mutex);
            // A fatal error, meaning a package over the limit, is not retried because asking again
            // would not make it smaller. Other errors, a bad status included, use up a resume.
            // `resume` staying 0 means give up.
            if (!m_fatal && m_resumes < PACKAGE_RESUMES) {
                resume = ++m_resumes;
                held = m_downloaded;
            }
        }
        if (resume == 0)
            return fail(end.error());
        KY_INFO("Download: {} at {} bytes; resuming ({} of {})", end.error().message(), held, resume, PACKAGE_RESUMES);
        auto self = shared_from_this();
        // The timer's `self` keeps the download alive while no request is running.
        m_transport->delay().after(std::chrono::seconds(2 * resume), [self] { self->send(); });
    }

    void finish()
    {
        std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest {};
        {
            std::lock_guard lock(m_mutex);
            crypto_hash_sha256_final(&m_digest, digest.data());
        }
        deliver(hex_lower(digest));
    }

    void fail(Error error) { deliver(Result<std::string>(std::move(error))); }

    // Both callers already hold m_mutex, which is not recursive, so this must not lock it.
    Error fatal(std::string text)
    {
        m_fatal = true;
        return Error(std::move(text));
    }

    void deliver(Result<std::string> outcome)
    {
        // Emptying m_done before the call makes a second delivery, such as the destructor's, do
        // nothing.
        auto done = std::exchange(m_done, nullptr);
        if (done)
            done(std::move(outcome));
    }

    std::shared_ptr<cdn::Transport> const m_transport;
    std::string const m_url;
    // Borrowed: this class never closes it.
    int const m_fd;
    std::function<void(std::uint64_t)> const m_progress;
    std::function<void(Result<std::string>)> m_done;

    std::mutex m_mutex;
    std::uint64_t m_downloaded { 0 };
    // 0 while the size is unknown, and then no progress is announced. Once set it is kept across
    // resumes.
    std::uint64_t m_total { 0 };
    std::uint64_t m_last_percent { 0 };
    // Counts over the whole download and is not reset when a resumed request brings new bytes.
    std::uint32_t m_resumes { 0 };
    bool m_fatal { false };
    crypto_hash_sha256_state m_digest {};
};

}

void download_package(std::shared_ptr<cdn::Transport> transport, std::string url, int fd,
    std::function<void(std::uint64_t)> progress, std::function<void(Result<std::string>)> done)
{
    // This pointer is gone when the statement ends; from then on the request's handlers own the
    // download.
    std::make_shared<Download>(std::move(transport), std::move(url), fd, std::move(progress), std::move(done))->send();
}

}

#pragma once

#include "base/result.h"
#include "cdn/http_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ky::cdn {

// The bytes of a small file; absent when the server answered 404.
using FetchResult = Result<std::optional<std::vector<std::uint8_t>>>;

inline constexpr int FETCH_ATTEMPTS = 3;
inline constexpr std::chrono::milliseconds FETCH_ATTEMPT_TIMEOUT { std::chrono::seconds(15) };

// Fetches one small file with up to three attempts (waits of 1 s and 3 s on the
// transport's Delay before the second and third), each limited to 15 s and to
// `cap` bytes of body. A 404 ends at once with absent; every other failure is
// retried and the last attempt's error is the result: the transport's message,
// "HTTP {}" (status_error_text) or "larger than {cap} bytes". A declared length
// past the cap fails an attempt before any body byte is read. Never blocks;
// `done` runs once, on the transport's thread or the async runtime. The
// transport is held until then. Any thread.
void get_bytes(std::shared_ptr<Transport> transport, std::string url, std::uint64_t cap, std::function<void(FetchResult)> done);

}

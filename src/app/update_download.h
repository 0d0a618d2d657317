#pragma once

#include "base/result.h"
#include "cdn/http_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Streaming the update package into its file: one GET and up to four resumed ones,
// every byte hashed as it is written, never the body held in memory.
namespace ky::app {

// The largest package the meter takes.
inline constexpr std::uint64_t LARGEST_PACKAGE = 268'435'456;
// Resumed requests after the first, waiting 2, 4, 6 and 8 s before them.
inline constexpr std::uint32_t PACKAGE_RESUMES = 4;
// Each request, from connecting to the last byte of its body.
inline constexpr std::chrono::seconds PACKAGE_REQUEST_TIMEOUT { 600 };

// Downloads `url` into the open file `fd` (empty, written from its start; the
// caller keeps it open until `done`). A 206 is appended only when its
// Content-Range starts at the bytes held; a 200 to a resumed request, or a 206
// that starts elsewhere, empties the file and starts over. Announces each new
// whole percentage through `progress` (only when the size is known). `done` gets
// the SHA-256 of the bytes written as 64 lower-case hex digits, or the last
// error; it runs once, on the transport's thread or the async runtime. Never
// blocks. Any thread.
void download_package(std::shared_ptr<cdn::Transport> transport, std::string url, int fd,
    std::function<void(std::uint64_t)> progress, std::function<void(Result<std::string>)> done);

}

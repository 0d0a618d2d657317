/*
 * Passes one response to the sink, or a 404 from the destructor if none was given.
 */
#include "shell/scheme.h"

namespace ky::shell {

SchemeResponder::SchemeResponder(Sink sink)
    : m_sink(std::move(sink))
{
}

SchemeResponder::~SchemeResponder()
{
    if (m_sink)
        respond(SchemeResponse { .status = 404, .content_type = "text/plain", .headers = {}, .body = {} });
}

void SchemeResponder::respond(SchemeResponse response)
{
    if (!m_sink)
        return;
    // Cleared explicitly, since a moved-from std::function has an unspecified value.
    auto sink = std::move(m_sink);
    m_sink = nullptr;
    sink(std::move(response));
}

}

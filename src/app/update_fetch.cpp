/*
 * Connects the update check's fetch step to the application's shared HTTP client, and answers with
 * an error at once when there is none.
 */
#include "app/update_fetch.h"

#include "app/app_state.h"
#include "cdn/get_bytes.h"

#include <utility>

namespace ky::app {

void fetch_update_file(AppHandle app, std::string address, std::size_t cap, std::function<void(UpdateCheckSteps::Fetched)> done)
{
    auto state = app.state();
    if (!state || !state->http)
        return done(Error("the HTTP client is not running"));
    cdn::get_bytes(state->http, std::move(address), cap, std::move(done));
}

}

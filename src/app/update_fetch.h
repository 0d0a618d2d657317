#pragma once

#include "app/app_handle.h"
#include "app/update_checking.h"

#include <cstddef>
#include <functional>
#include <string>

namespace ky::app {

// Fetches one small file of the update site through the application's HTTP
// client with the client's retries: its bytes (at most `cap`), none for a 404,
// or the fetch's error text. Calls `done` once, on any thread.
void fetch_update_file(AppHandle app, std::string address, std::size_t cap, std::function<void(UpdateCheckSteps::Fetched)> done);

}

#include "app/update_fetch.h"

namespace ky::app {

void fetch_update_file(AppHandle, std::string, std::size_t, std::function<void(UpdateCheckSteps::Fetched)> done)
{
    done(Error("the HTTP client is not built yet"));
}

}

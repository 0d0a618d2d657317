#include "platform/linux/x_connection.h"

#include <mutex>

namespace ky::x_connection {

xcb_connection_t* connect(int& screen_number)
{
    static std::mutex connect_mutex;
    std::lock_guard lock(connect_mutex);
    return xcb_connect(nullptr, &screen_number);
}

}

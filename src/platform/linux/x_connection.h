#pragma once

#include <xcb/xcb.h>

namespace ky::x_connection {

// Opens a connection to the user's display. Connecting reads the X authority
// file through libXau, whose file-name helper keeps a static buffer, so every
// connection of the program is opened through here, one at a time. Any thread.
xcb_connection_t* connect(int& screen_number);

}

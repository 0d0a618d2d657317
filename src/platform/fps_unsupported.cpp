#include "platform/fps.h"

// This system offers no trace of another program's presented frames: the game
// is found or not, and with it the answer is "unsupported". Counting never
// starts, so there is nothing to stop and no frame to keep; elevation would not
// change that, so the answer is never "needsAdmin".
namespace ky::fps {

Reading poll(window_detector::Desktop& desktop)
{
    if (!window_detector::find_game_window_title(desktop))
        return { Status::NoGame, 0 };
    return { Status::Unsupported, 0 };
}

void stop() { }

}

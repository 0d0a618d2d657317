#pragma once

#include <atomic>

namespace ky::windows {

// True exactly while layout editing is on; false at start. Layout editing sets
// and clears it by atomic exchange; the overlays' click-through rules only read
// it. Lower layers that read it are handed this reference. Any thread.
using LayoutEditFlag = std::atomic<bool>;

inline LayoutEditFlag& layout_edit_flag()
{
    static LayoutEditFlag flag { false };
    return flag;
}

}

#pragma once

#include <functional>

namespace ky {

// Somewhere to run work that may block (disk I/O) while the caller goes on.
// The async runtime's blocking pool implements it; tests run tasks inline or by hand.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> task) = 0;
};

}

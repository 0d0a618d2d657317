#include "app/app_handle.h"

#include "app/app_state.h"

namespace ky::app {

std::shared_ptr<AppState> AppHandle::state() const { return shell.state().get<AppState>(); }

}

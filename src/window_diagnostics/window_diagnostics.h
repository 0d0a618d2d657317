#pragma once

namespace ky::window_diagnostics {

// Whether the KYRDANE_DEBUG_LOG value (nullptr when unset) switches debug logging
// on: only when its trimmed value is exactly "1".
bool debug_log_env_set(char const* value);

}

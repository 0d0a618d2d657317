#pragma once

#include "shell/assets.h"

namespace ky::shell {

// The pages of web/, embedded at build time with their content types and the
// CSP hashes of their scripts.
const AssetStore& embedded_assets();

}

#!/usr/bin/env bash
# Fails when an include in src/ breaks the layers drawn in docs/architecture.md,
# or a settings key is spelt out beside config/settings_keys.h (the rules are in
# scripts/lib/check_layers.py). ROOT defaults to this clone.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec python3 "$here/lib/check_layers.py" "${1:-$here/..}"

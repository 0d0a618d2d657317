#!/usr/bin/env bash
# Installs what is missing, builds the meter (g++, optimised) and runs it.
# Arguments are passed to the program.
#
# The meter never runs as root: it shows plugin pages, which would run with root
# rights. Run as root (sudo, CI, a container), this script starts it as SUDO_USER,
# or else as "nobody" with its home and data in a private folder, and hands it the
# capture right (CAP_NET_RAW, CAP_NET_ADMIN) as ambient capabilities through setpriv.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib/build.sh
ky_install_deps
ky_configure_release
ky_build build/release solvey-dps
program="$root/build/release/solvey-dps"

if [ "$(id -u)" -ne 0 ]; then
  exec "$program" "$@"
fi

# The capture right, as far as the bounding set still holds it: containers often
# drop CAP_NET_ADMIN (bit 12); without CAP_NET_RAW (bit 13) nothing can capture.
bounding=$(awk '/^CapBnd:/ { print $2 }' /proc/self/status)
if (( ! ((16#$bounding >> 13) & 1) )); then
  echo "run-meter.sh: this root has no CAP_NET_RAW to hand on; run the script as your own user" >&2
  exit 1
fi
capabilities=+net_raw
names=CAP_NET_RAW
if (( (16#$bounding >> 12) & 1 )); then
  capabilities=+net_raw,+net_admin
  names="CAP_NET_RAW, CAP_NET_ADMIN"
fi

environment=(-u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR)
if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] && id -u "$SUDO_USER" >/dev/null 2>&1; then
  user=$SUDO_USER
  uid=$(id -u "$user")
  home=$(getent passwd "$user" | cut -d: -f6)
  as_user=(setpriv --reuid "$uid" --regid "$(id -g "$user")" --init-groups)
  environment+=(HOME="$home" USER="$user" LOGNAME="$user")
  [ -d "/run/user/$uid" ] && environment+=(XDG_RUNTIME_DIR="/run/user/$uid")
  echo "Running as root: starting the meter as $user with the capture right ($names)."
else
  user=nobody
  as_user=(setpriv --reuid "$(id -u nobody)" --regid "$(id -g nobody)" --clear-groups)
  # A fresh folder that only nobody can enter, so no other user can plant files
  # in the meter's home or read its settings and logs.
  private=$(mktemp -d /tmp/kyrdane-meter.XXXXXXXX)
  mkdir -m 0700 "$private/home" "$private/data" "$private/config" "$private/cache" "$private/runtime"
  chown -R nobody: "$private"
  chmod 0700 "$private"
  environment+=(HOME="$private/home" USER=nobody LOGNAME=nobody XDG_DATA_HOME="$private/data"
    XDG_CONFIG_HOME="$private/config" XDG_CACHE_HOME="$private/cache" XDG_RUNTIME_DIR="$private/runtime")
  echo "Running as root: starting the meter as nobody with the capture right ($names)."
  echo "Its home, settings and logs are in $private (kept after it ends)."
fi

# The user may not reach the clone (under /root, say): it runs a copy then.
if ! "${as_user[@]}" -- test -x "$program"; then
  if [ "$user" = nobody ]; then
    copies="$private"
  else
    copies=$(mktemp -d /tmp/kyrdane-meter-program.XXXXXXXX)
  fi
  install -m 0755 "$program" "$copies/solvey-dps"
  chown "$user:" "$copies"
  program="$copies/solvey-dps"
  echo "The build is out of $user's reach: running a copy at $program."
fi

exec env "${environment[@]}" "${as_user[@]}" --inh-caps "$capabilities" --ambient-caps "$capabilities" -- "$program" "$@"

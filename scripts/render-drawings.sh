#!/usr/bin/env bash
# Renders the program's own drawings (tools/drawings/*.svg) into the PNG images
# the pages carry: the nine class emblems under their Korean class names, the
# logo and the odyle-energy icon. The PNGs are committed; the build does not run
# this. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
drawings="$root/tools/drawings"
assets="$root/web/assets"
second="$root/web/src/assets"
mkdir -p "$assets" "$second"

render() { rsvg-convert --format png --output "$2" "$1"; }

# Class emblem drawing, Korean class name, and whether the second folder has it.
emblems=(
  "gladiator 검성 yes"
  "templar 수호성 yes"
  "ranger 궁성 yes"
  "assassin 살성 yes"
  "sorcerer 마도성 yes"
  "cleric 치유성 yes"
  "elementalist 정령성 yes"
  "chanter 호법성 yes"
  "fighter 권성 no"
)
for entry in "${emblems[@]}"; do
  read -r drawing name twice <<<"$entry"
  render "$drawings/emblem-$drawing.svg" "$assets/$name.png"
  if [ "$twice" = yes ]; then
    cp "$assets/$name.png" "$second/$name.png"
  fi
done
render "$drawings/logo.svg" "$assets/logo.png"
render "$drawings/odyle.svg" "$assets/odyle.png"
echo "Rendered into $assets and $second"

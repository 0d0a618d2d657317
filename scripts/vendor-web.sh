#!/usr/bin/env bash
# Fetches the pages' third-party files (the Lucide icon set and the fonts) at
# fixed versions with npm, checks each package against its recorded digest and
# copies the files the pages use, with their licence texts, into web/. The
# results are committed: the build never uses the network. Run it again only to
# change a version (and its digest below).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
web="$root/web"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# package@version and the SHA-256 of the tarball npm hands out for it.
packages=(
  "lucide@0.469.0 58d72a5b4e8cf4f5d12ef67e7fcf0f87390706cc5b75b82a4b7e2938481ee63f"
  "@fontsource-variable/inter@5.3.0 d26710dd38e7217484a1d47ee76c024977ec550548876f26d06ed1844af09a14"
  "@fontsource-variable/exo-2@5.3.0 4c0c431c0e930217d1d4ba0ea65b588c11f671b987f3a4602d56f138c4783a98"
  "@fontsource-variable/oxanium@5.3.0 be68225f24b076b7deda32a1432753e0b1a15c7635847b4c28c4377263683dad"
  "@fontsource-variable/jetbrains-mono@5.3.0 996fe6368a480c9ce15d4de22a2682b7c40b403718fee2b15e7272f244fd993f"
  "@fontsource-variable/atkinson-hyperlegible-next@5.3.0 75d5156505841b7dd4251398f0a5ff9e44120c87c2e388e9a108879b4def23a6"
  "@fontsource-variable/lexend@5.3.0 16872fd283fcb74c9eaab6e806b9766dfaa49e7da79a2e9915b0794e78082444"
  "@fontsource-variable/saira@5.3.0 de197c7c8b4ffb165cc34923e43b7e867d3b10475100926573855532aba9a665"
  "@fontsource/andika@5.3.0 4c96703f5f413eb488ee029f4adb68090fc977d007a7045ec29988a3fdf5507d"
  "pretendard@1.3.9 0ffc240cee83be02520fb4ac1b2a0a51052b9d13506ade0ba90c591dbbb3bd53"
)

# Unpacks one package into $work/<name>/ after checking its digest.
fetch() {
  local wanted=$1 digest=$2
  local name=${wanted%@*}
  local folder="$work/${name//\//_}"
  mkdir -p "$folder"
  local tarball
  tarball=$(cd "$folder" && npm pack --silent "$wanted" | tail -n 1)
  echo "$digest  $folder/$tarball" | sha256sum --check --quiet
  tar -xzf "$folder/$tarball" -C "$folder"
}

for entry in "${packages[@]}"; do
  fetch ${entry}
done

package() { echo "$work/${1//\//_}/package"; }

mkdir -p "$web/vendor/licenses" "$web/vendor/fonts/pretendard/files" "$web/assets"

# The icon library, one script that draws the data-lucide icons.
install -m 0644 "$(package lucide)/dist/umd/lucide.min.js" "$web/vendor/lucide.min.js"
install -m 0644 "$(package lucide)/LICENSE" "$web/vendor/licenses/lucide.txt"

# Variable fonts, latin and latin-ext; Saira carries latin only.
for family in inter exo-2 oxanium jetbrains-mono atkinson-hyperlegible-next lexend saira; do
  source_folder=$(package "@fontsource-variable/$family")
  subsets=(latin latin-ext)
  [ "$family" = saira ] && subsets=(latin)
  for subset in "${subsets[@]}"; do
    install -m 0644 "$source_folder/files/$family-$subset-wght-normal.woff2" "$web/assets/"
  done
  install -m 0644 "$source_folder/LICENSE" "$web/vendor/licenses/$family.txt"
done

andika=$(package @fontsource/andika)
for subset in latin latin-ext; do
  for weight in 400 700; do
    install -m 0644 "$andika/files/andika-$subset-$weight-normal.woff2" "$web/assets/"
  done
done
install -m 0644 "$andika/LICENSE" "$web/vendor/licenses/andika.txt"

pretendard=$(package pretendard)
install -m 0644 "$pretendard/dist/web/variable/woff2/PretendardVariable.woff2" "$web/vendor/fonts/pretendard/files/"
install -m 0644 "$pretendard/dist/LICENSE.txt" "$web/vendor/fonts/pretendard/LICENSE"
cat >"$web/vendor/fonts/pretendard/index.css" <<'CSS'
/* Pretendard, Copyright (c) 2021 Kil Hyung-jin, with Reserved Font Name
   Pretendard; SIL Open Font License 1.1 (see LICENSE beside this file). */
@font-face {
  font-family: 'Pretendard Variable';
  font-weight: 45 920;
  font-style: normal;
  font-display: swap;
  src: url('./files/PretendardVariable.woff2') format('woff2-variations');
}
CSS

echo "Vendored into $web"

#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# Idempotent: packages already present are left alone, and apt-get runs only when one is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
  zlib1g-dev libpng-dev libjpeg-dev libogg-dev libvorbis-dev
  libfreetype-dev libfontconfig-dev
  libbrotli-dev libexpat1-dev  # FreeType's and fontconfig's own libraries: the player links their archives
  libsdl2-dev libepoxy-dev
  xvfb xauth libgl1-mesa-dri libgl1 libegl1 libglx-mesa0
  xclip xdotool x11-utils xfonts-base  # Xvfb tests: clipboard and message boxes (SDL draws boxes in X core fonts)
  fonts-ipafont-gothic
  clang-format
  clang libclang-rt-dev  # `make fuzz-smoke`: libFuzzer and the sanitizer run-times
  lua5.4
  libglib2.0-0  # file_query's associated program: GIO's default application, loaded when first asked
  libpixman-1-dev  # benchmarks only: the compositing library the blend kernels are measured against
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

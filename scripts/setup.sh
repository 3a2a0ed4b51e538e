#!/usr/bin/env bash
# Installs what the launcher, its tools and its tests need on Debian 12, and only
# what is missing, so it is cheap to run before every build.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  libcurl4-openssl-dev libssl-dev libzip-dev
  libimgui-dev libfribidi-dev libglfw3-dev libgl-dev libx11-dev libxext-dev
  libstb-dev nlohmann-json3-dev libsimpleini-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  zenity xvfb xauth xdotool imagemagick
  fonts-hosny-amiri fonts-wqy-microhei fonttools
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run as root (or install them with sudo apt-get install)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

#!/usr/bin/env bash
# Installs what the launcher, its tools and its tests need on Debian 12, and only
# what is missing, so it is cheap to run before every build. Packages named on
# the command line (the benchmarks' tools) are installed the same way.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache clang libclang-rt-14-dev clang-format
  libcurl4-openssl-dev libssl-dev libzip-dev libutf8proc-dev libzstd-dev
  libimgui-dev libfribidi-dev libglfw3-dev libgl-dev libx11-dev libxext-dev libxrandr-dev
  libstb-dev nlohmann-json3-dev libsimpleini-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  zenity xvfb xauth xdotool imagemagick nginx-light openssl
  fonts-hosny-amiri fonts-wqy-microhei fonttools pango1.0-tools fontconfig
)
packages+=("$@")
# The fonts step below needs npm; the machine's Node.js usually brings it.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  # Root installs directly (sudo may not exist there); a normal user is asked
  # for sudo for apt-get alone.
  apt=(apt-get)
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: missing packages: ${missing[*]}" >&2
      echo "setup: install them as root: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    echo "setup: missing packages: ${missing[*]}; installing them with sudo apt-get"
    apt=(sudo apt-get)
  else
    echo "setup: installing ${missing[*]}"
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Latin fonts that the build embeds come from the npm registry, packed once
# into .cache/fonts (outside git); a later run only extracts what is missing.
font_cache="$(cd "$(dirname "$0")/.." && pwd)/.cache/fonts"
fetch_fonts() {  # npm package@version, then the TTF files it must provide
  local package=$1; shift
  local wanted=() f
  for f in "$@"; do [[ -s "$font_cache/$f" ]] || wanted+=("$f"); done
  ((${#wanted[@]})) || return 0
  mkdir -p "$font_cache"
  local tarball
  tarball="$font_cache/$(echo "${package%@*}" | sed 's|^@||; s|/|-|')-${package##*@}.tgz"
  if [[ ! -s "$tarball" ]]; then
    echo "setup: fetching $package"
    (cd "$font_cache" && npm pack --silent "$package" >/dev/null)
  fi
  for f in "${wanted[@]}"; do
    tar -xzf "$tarball" -O --wildcards "package/*/$f" >"$font_cache/$f.part"
    if [[ ! -s "$font_cache/$f.part" ]]; then
      rm -f "$font_cache/$f.part"
      echo "setup: $f is not in $tarball" >&2
      exit 1
    fi
    mv "$font_cache/$f.part" "$font_cache/$f"
  done
}
fetch_fonts @expo-google-fonts/open-sans@0.4.2 \
  OpenSans_600SemiBold.ttf OpenSans_300Light.ttf OpenSans_400Regular.ttf
fetch_fonts @expo-google-fonts/montserrat@0.4.2 \
  Montserrat_500Medium.ttf Montserrat_400Regular.ttf Montserrat_600SemiBold.ttf

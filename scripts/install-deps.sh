#!/usr/bin/env bash
# Installs what building and testing Mirrowvale needs on Debian 12: the apt packages
# that are missing, then the pinned npm packages. Safe to run again; does nothing when
# everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libsimdjson-dev libcpp-httplib-dev libasio-dev libssl-dev zlib1g-dev libbrotli-dev
  libqrcodegencpp-dev libboost-dev zbar-tools librsvg2-bin openssl ca-certificates
  libgtest-dev googletest
  libwebkit2gtk-4.1-dev libsoup-3.0-dev brotli libx11-dev
  xvfb xauth webkit2gtk-driver chromium fonts-dejavu-core fonts-noto-color-emoji
  gstreamer1.0-libav gstreamer1.0-plugins-good
  zenity xdotool
)
# A machine that already has node and npm (from any source) keeps them; Debian's own
# npm package conflicts with the node builds that bundle npm.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  apt_packages+=(nodejs npm)
fi

missing=()
for p in "${apt_packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "installing apt packages: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages are pinned by package-lock.json; npm ci only runs when the lock changed.
if [[ -f package-lock.json ]]; then
  stamp=node_modules/.mirrowvale-lock
  if [[ ! -f "$stamp" ]] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund --loglevel=error
    mkdir -p node_modules && cp package-lock.json "$stamp"
  fi
fi

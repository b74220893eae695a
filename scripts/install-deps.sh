#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: packages already installed are skipped. Runs as root, or as a
# user through sudo (it calls sudo itself when it needs to).
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  # viewer: desktop backend, fonts, images, mesh import
  libfltk1.3-dev libxext-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation
  libpng-dev libassimp-dev libosmesa6-dev
  # CAD import (Open CASCADE; TBB for its parallel meshing) and the real
  # model files the import tests and benchmarks read (never committed)
  libocct-data-exchange-dev libtbb-dev occt-misc assimp-testmodels openscad-testing-data openfoam-examples glmark2-data
  xvfb xauth xdotool x11-utils imagemagick
  # netcask: libcurl with OpenSSL, and the real servers the tests talk to
  libcurl4-openssl-dev curl openssl
  # the cache index's fingerprints (xxHash, used from its header alone)
  libxxhash-dev
  nginx-light lighttpd python3 python3-pyftpdlib
  dante-server gophernicus efingerd
  # the Debian package and the desktop integration checked in its test
  dpkg-dev desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl man-db groff-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: needs root (or sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Servers are started by the test scripts on loopback, never as system services.
echo 'exit 101' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
$SUDO chmod +x /usr/sbin/policy-rc.d
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
$SUDO rm -f /usr/sbin/policy-rc.d

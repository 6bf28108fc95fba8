#!/usr/bin/env bash
# Installs every Debian package Quorvix needs to build, test and run its demo.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache git ca-certificates
  # core libraries
  libcurl4-openssl-dev libasio-dev nlohmann-json3-dev libmariadb-dev libsqlite3-dev
  zlib1g-dev libminizip-dev nettle-dev libexpected-dev libssl-dev
  # front end
  libwxgtk3.2-dev libwxgtk-webview3.2-dev fonts-wqy-microhei
  # peers and test tools
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  mariadb-server mariadb-client aria2 xvfb xauth imagemagick openssl curl python3 bc
  # the Windows runner with a real Windows test program, and X window titles
  wine64 gcc-mingw-w64-x86-64 libx11-dev
  # fuzzing
  clang libclang-rt-14-dev
  # the Windows stand-in client (cross-built) and the runner that starts it
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  # benchmarks: peak memory of a run, and a production web server beside the
  # testbed (bench/http_download.sh)
  time nginx
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages that Tessaly needs to build, test and run, and nothing else.
# Only missing packages are installed; through sudo when not root. With the argument
# "windows" it adds what the Windows build and its tests under Wine need, and builds Qt for
# mingw-w64 from Debian's qt6-base source once (scripts/build-qt-mingw.sh; later runs take
# its cache). needrestart is the restart checker whose batch lines the tests compare with
# Tessaly's; it is run, never linked.
set -euo pipefail

# rapidjson-dev reads and writes every document; nlohmann-json3-dev is for the tests and
# benchmarks only, which check Tessaly's documents against a second JSON library.
packages=(g++ cmake ninja-build ccache qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev rapidjson-dev libsimdjson-dev libcli11-dev xvfb xdotool poppler-utils clang
          libclang-rt-14-dev prometheus prometheus-node-exporter dpkg-dev lintian binutils
          pkexec polkitd libssl3 iproute2 help2man man-db icinga2-bin needrestart systemd)
# For Windows, imagemagick makes the programs' icon and takes the screenshots under Wine;
# icoutils reads the icons back out of the built programs.
if [ "${1:-}" = "windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
             binutils-mingw-w64-i686 wine wine64 dpkg-dev debian-keyring nsis fonts-dejavu-core
             imagemagick icoutils x11-utils xdotool xclip)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

install_missing() {
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
[ ${#missing[@]} -eq 0 ] || install_missing

if [ "${1:-}" = "windows" ]; then
  bash "$(dirname "$0")/build-qt-mingw.sh" >/dev/null
fi

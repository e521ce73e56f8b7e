#!/usr/bin/env bash
# Builds the Debian package tessaly_<version>_<arch>.deb into dist/ (or the folder given as $1)
# with CPack's DEB generator (cmake/Package.cmake): a release build with prefix /usr, so the
# package holds whatever `cmake --install` installs. lintian must report no error. Prints the
# package's path as its last line.
#   TESSALY_DEB_BUILD=DIR   the build folder (default build-deb)
#   TESSALY_DEB_REUSE=1     package that folder's build as it stands, configured for /usr
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/dist}"
build="${TESSALY_DEB_BUILD:-$root/build-deb}"
jobs="${TESSALY_JOBS:-$(nproc)}"

if [ -n "${TESSALY_DEB_REUSE:-}" ]; then
  # The caller's own build is packaged as it stands: the tests' build need not be compiled twice.
  prefix="$(sed -nE 's/^CMAKE_INSTALL_PREFIX:PATH=(.*)/\1/p' "$build/CMakeCache.txt" 2>/dev/null)"
  if [ "$prefix" != /usr ]; then
    echo "package.sh: $build is not configured for the prefix /usr" >&2
    exit 2
  fi
else
  (cd "$root" && cmake --preset release -B "$build" -DTESSALY_TESTS=OFF -DTESSALY_BENCH=OFF >/dev/null)
fi
cmake --build "$build" -j "$jobs"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -rf "$out/.cpack"
(cd "$build" && cpack -G DEB -B "$out/.cpack" >/dev/null)
deb="$(find "$out/.cpack" -maxdepth 1 -name 'tessaly_*.deb' | head -n 1)"
[ -n "$deb" ] || { echo "package.sh: cpack made no package" >&2; exit 1; }
mv -f "$deb" "$out/"
rm -rf "$out/.cpack"
deb="$out/$(basename "$deb")"
lintian --fail-on error --tag-display-limit 0 "$deb" >&2
echo "$deb"

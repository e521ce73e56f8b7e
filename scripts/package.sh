#!/usr/bin/env bash
# Builds the Debian package tessaly_<version>_<arch>.deb into dist/ (or the folder given as $1):
# a release build installed into a staging folder with prefix /usr, so the package holds
# whatever `cmake --install` installs; dependencies from dpkg-shlibdeps; lintian must report
# no error. Prints the package's path as its last line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/dist}"
build="${TESSALY_DEB_BUILD:-$root/build-deb}"
jobs="${TESSALY_JOBS:-$(nproc)}"

version="$(sed -nE 's/^project\(Tessaly VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
arch="$(dpkg --print-architecture)"
if [ -z "$version" ]; then
  echo "package.sh: no version in CMakeLists.txt's project()" >&2
  exit 2
fi

if [ -n "${TESSALY_DEB_REUSE:-}" ]; then
  # The caller's own build, configured for the prefix /usr, is packaged as it stands: the tests'
  # build need not be compiled twice.
  prefix="$(sed -nE 's/^CMAKE_INSTALL_PREFIX:PATH=(.*)/\1/p' "$build/CMakeCache.txt" 2>/dev/null)"
  if [ "$prefix" != /usr ]; then
    echo "package.sh: $build is not configured for the prefix /usr" >&2
    exit 2
  fi
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
        -DTESSALY_TESTS=OFF -DTESSALY_BENCH=OFF -DTESSALY_SYSTEMD_UNIT_DIR=/lib/systemd/system >/dev/null
fi
cmake --build "$build" -j "$jobs"

stage="$build/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" >/dev/null

# Debug information stays out of the package; the build-id note and Tessaly's own version
# section are allocated sections, which strip keeps.
while IFS= read -r -d '' file; do
  if head -c 4 "$file" | grep -q $'^\x7fELF'; then
    strip --strip-unneeded --remove-section=.comment "$file"
  fi
done < <(find "$stage" -type f -print0)

doc="$stage/usr/share/doc/tessaly"
mkdir -p "$doc"
cp "$root/README.md" "$doc/README.md"
cat > "$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tessaly
Upstream-Contact: Tessaly developers <tessaly-developers@lists.tessaly.org>

Files: *
Copyright: 2026 Tessaly developers
License: other
 Copyright (C) 2026 Tessaly developers. The sources name no licence beyond this
 notice; ask the developers (tessaly-developers@lists.tessaly.org) before you
 pass the package on.
COPYRIGHT
cat > "$build/changelog" <<CHANGELOG
tessaly ($version) unstable; urgency=medium

  * Release $version.

 -- Tessaly developers <tessaly-developers@lists.tessaly.org>  $(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}")
CHANGELOG
gzip -9n -c "$build/changelog" > "$doc/changelog.gz"

# What the programs link against, as dpkg-shlibdeps finds it from the binaries themselves.
binaries=()
while IFS= read -r -d '' file; do
  if head -c 4 "$file" | grep -q $'^\x7fELF'; then
    binaries+=("$file")
  fi
done < <(find "$stage" -type f -print0)
shlibs="$build/shlibdeps"
mkdir -p "$shlibs/debian"
printf 'Source: tessaly\n\nPackage: tessaly\nArchitecture: any\n' > "$shlibs/debian/control"
depends="$(cd "$shlibs" && dpkg-shlibdeps -O "${binaries[@]/#/-e}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
if [ -z "$depends" ]; then
  echo "package.sh: dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi
# Qt loads its platform plugins at run time: the window needs the one for X11 and Wayland.
if grep -q 'libqt6gui6' <<<"$depends"; then
  depends="$depends, qt6-qpa-plugins"
fi

# The modes cmake installed, made regular: executables 0755, everything else 0644.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -perm /111 -exec chmod 0755 {} +
find "$stage" -type f ! -perm /111 -exec chmod 0644 {} +

mkdir -p "$stage/DEBIAN"
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: tessaly
Version: $version
Architecture: $arch
Maintainer: Tessaly developers <tessaly-developers@lists.tessaly.org>
Installed-Size: $size
Depends: $depends
Suggests: prometheus-node-exporter
Section: admin
Priority: optional
Description: shows which shared libraries and executables processes have loaded
 Tessaly takes a snapshot of every module of every process and shows it as
 one row per module, with its usage, size, date and path; snapshots can be
 compared, printed and saved. It tells which processes still run a library
 that an upgrade deleted or replaced, with the package and the systemd unit
 to restart, and writes these figures for Prometheus' node exporter on a
 timer (tessaly-metrics.timer, installed but not enabled).
CONTROL
(cd "$stage" && find . -path ./DEBIAN -prune -o -path ./etc -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
# Whatever is installed under /etc (apt's hook) is the administrator's to change: a conffile.
if [ -d "$stage/etc" ]; then
  (cd "$stage" && find etc -type f -printf '/%p\n' | sort) > "$stage/DEBIAN/conffiles"
  chmod 0644 "$stage/DEBIAN/conffiles"
fi

mkdir -p "$out"
deb="$out/tessaly_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
lintian --fail-on error --tag-display-limit 0 "$deb" >&2
echo "$deb"

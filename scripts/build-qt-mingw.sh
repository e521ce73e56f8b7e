#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (mingw-w64) from Debian's own qt6-base source package, once, into
#   ${XDG_CACHE_HOME:-~/.cache}/tessaly/qt6-mingw64-VERSION
# where VERSION is the source version of the host's Qt (the same version as its moc, rcc and uic,
# which the cross build runs). Prints that folder on its last line.
#   bash scripts/build-qt-mingw.sh [--print]
# With --print nothing is built: the folder is printed when a complete build is there, and the
# script fails otherwise.
#
# The source comes through a private apt configuration: the machine's own Debian entries with
# deb-src in place of deb, its own lists folder and cache, the system's keyring. apt checks the
# files against the signed Sources index, and dpkg-source checks the .dsc's signature against
# Debian's keyring (debian-keyring) before unpacking, refusing a source without a valid one.
#
# Only what Tessaly needs is built: Core, Gui, Widgets, PrintSupport, Test and the Windows and
# offscreen platform plugins. Qt's DLLs carry the compiler's runtime inside, so the programs
# need nothing beside them but Qt's own DLLs.
#
# A folder is taken only when complete: the build installs into VERSION.partial, writes the
# stamp file last, and renames the folder; an interrupted build leaves no folder of the final
# name, and its remains are removed by the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
here="$PWD"
print_only=0
[ "${1:-}" = "--print" ] && print_only=1

version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)"
if [ -z "$version" ]; then
  echo "build-qt-mingw.sh: qt6-base-dev is not installed (run scripts/setup.sh windows)" >&2
  exit 1
fi
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tessaly"
prefix="$cache_root/qt6-mingw64-$version"
stamp="$prefix/tessaly-qt-complete"
# A build made by another form of this script or of the toolchain files is made again.
config="$(cat scripts/build-qt-mingw.sh cmake/toolchain-mingw-common.cmake cmake/toolchain-mingw64.cmake \
  cmake/qt-mingw-unity-harfbuzz.cmake | sha256sum | cut -c1-16)"
if [ -f "$stamp" ] && grep -qx "config $config" "$stamp" && [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "$prefix"
  exit 0
fi
if [ "$print_only" = 1 ]; then
  echo "build-qt-mingw.sh: no complete Qt for mingw-w64 of this configuration in $prefix (run scripts/build-qt-mingw.sh)" >&2
  exit 1
fi
jobs="${TESSALY_QT_JOBS:-$(nproc)}"

work="$cache_root/qt6-mingw64-$version.work"
partial="$cache_root/qt6-mingw64-$version.partial"
rm -rf "$work" "$partial" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/src"

# The machine's own entries, as deb-src: one-line lists and deb822 files alike, the files apt
# itself reads (a disabled file, with another ending, is left out as apt leaves it out).
: >"$work/apt/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$list" >>"$work/apt/sources.list"
done
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] || continue
  sed -E 's/^Types:.*/Types: deb-src/' "$sources" >"$work/apt/sources.list.d/$(basename "$sources")"
done
cat >"$work/apt/apt.conf" <<EOF
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/sources.list.d";
Dir::State::Lists "$work/apt/lists";
Dir::Cache "$work/apt/cache";
APT::Sandbox::User "root";
EOF
export APT_CONFIG="$work/apt/apt.conf"

echo "== Qt $version for mingw-w64: fetching Debian's qt6-base source =="
apt-get update -qq
(cd "$work/src" && apt-get source --download-only -qq "qt6-base=$version")
dsc="$(ls "$work/src"/qt6-base_*.dsc)"
unset APT_CONFIG
# dpkg-source checks the signature with gpgv against Debian's keyrings; a missing or bad
# signature stops here.
(cd "$work/src" && dpkg-source --require-valid-signature -x "$dsc" qtbase >/dev/null)

echo "== Qt $version for mingw-w64: configuring =="
# Debian's source has no src/3rdparty/wintab: no tablet events. OpenGL stays, the Windows
# platform plugin needs it. What Tessaly does not use is left out: the modules, the Direct2D
# platform plugin (direct2d1_1; not direct2d, which the Windows plugin's DirectWrite font
# database needs) and the JPEG and GIF readers (its pictures are PNG and ICO). Qt is built for
# size (-Os, Qt's optimize_size), which also compiles in half the time of its -O3.
# TESSALY_QT_FLAGS adds configure options (for measuring what a module costs).
off=(sql network dbus concurrent xml opengles2 vulkan testlib_selfcover itemmodeltester direct2d1_1 jpeg gif)
flags=()
for f in "${off[@]}"; do flags+=("-DFEATURE_$f=OFF"); done
start=$(date +%s)
cmake -S "$work/src/qtbase" -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$partial" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
  -DBUILD_SHARED_LIBS=ON \
  -DFEATURE_tabletevent=OFF -DFEATURE_optimize_size=ON \
  -DCMAKE_PROJECT_INCLUDE="$here/cmake/qt-mingw-unity-harfbuzz.cmake" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_system_md4c=OFF \
  "${flags[@]}" ${TESSALY_QT_FLAGS:-} >"$work/configure.log" 2>&1 || {
    tail -n 40 "$work/configure.log" >&2
    echo "build-qt-mingw.sh: configuring Qt failed; the whole log is $work/configure.log" >&2
    exit 1
  }

echo "== Qt $version for mingw-w64: building on $jobs jobs =="
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log" >&2
  echo "build-qt-mingw.sh: building Qt failed; the whole log is $work/build.log" >&2
  exit 1
}
cmake --install "$work/build" >"$work/install.log" 2>&1
end=$(date +%s)
echo "built in $((end - start)) s: $(du -sm "$partial" | cut -f1) MB installed"
{
  echo "config $config"
  echo "qt6-base $version for x86_64-w64-mingw32, built $(date -u +%FT%TZ) in $((end - start)) s"
} >"$partial/tessaly-qt-complete"
mv "$partial" "$prefix"
rm -rf "$work"
echo "$prefix"

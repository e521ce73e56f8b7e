# Sourced by the Windows scripts: a private Wine prefix for this run, made once, so that
# nothing of the user's ~/.wine is read or changed. An exported WINEPREFIX is used as it is.
# Sets tessaly_own_prefix when this run made the prefix (and so must remove it).
export WINEDEBUG=-all
# No Mono and no Gecko: no prompt to install them, and a prefix made in seconds.
export WINEDLLOVERRIDES="mscoree,mshtml="
tessaly_own_prefix=""
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/tessaly-wine.XXXXXX")"
  export WINEPREFIX
  tessaly_own_prefix="$WINEPREFIX"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= wineboot --init >/dev/null 2>&1
  # Wine hands no QT_* variable of the host to its programs: the offscreen tests' fonts (Qt's
  # offscreen platform reads a font folder, not the system's) are set in the prefix itself.
  DISPLAY= wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ \
    /d 'Z:\usr\share\fonts\truetype\dejavu' /f >/dev/null 2>&1
  wineserver --wait
fi

# Ends this prefix's wineserver and removes the prefix when this run made it.
tessaly_remove_prefix() {
  if [ -n "$tessaly_own_prefix" ]; then
    wineserver --kill >/dev/null 2>&1 || true
    rm -rf "$tessaly_own_prefix"
  fi
}

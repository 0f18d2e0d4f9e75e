# Sourced: a Wine environment of our own inside the build tree.
#   wine_env_start [fresh]  - creates the prefix (fresh: deletes an old one first), starts a
#                             virtual display and one persistent wineserver
#   wine_env_stop           - stops what wine_env_start started
_bv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export BV_WINE_DIR="${BV_WINE_DIR:-$_bv_root/build/wine}"
export WINEPREFIX="$BV_WINE_DIR/prefix"
export HOME="$BV_WINE_DIR/home"
export XDG_DATA_HOME="$BV_WINE_DIR/home/.local/share"
export XDG_RUNTIME_DIR="$BV_WINE_DIR/run"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEARCH=win64

wine_env_start() {
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  if [ "${1:-}" = fresh ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  # A virtual display on a free number: other programs on the machine may hold some.
  if [ -z "${BV_XVFB_PID:-}" ]; then
    local n
    for n in $(seq 90 140); do
      if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        export BV_XVFB_PID=$!
        export DISPLAY=":$n"
        local i
        for i in $(seq 1 100); do
          [ -e "/tmp/.X11-unix/X$n" ] && break
          sleep 0.05
        done
        if kill -0 "$BV_XVFB_PID" 2>/dev/null; then break; fi
        unset BV_XVFB_PID
      fi
    done
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  fi
  # One wineserver for the whole run, in its own process group.
  setsid wineserver -p >/dev/null 2>&1 < /dev/null &
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  export BV_WINE_READY=1
}

wine_env_stop() {
  wineserver -k 2>/dev/null || true
  if [ -n "${BV_XVFB_PID:-}" ]; then
    kill "$BV_XVFB_PID" 2>/dev/null || true
    wait "$BV_XVFB_PID" 2>/dev/null || true
    unset BV_XVFB_PID
  fi
  unset BV_WINE_READY
}

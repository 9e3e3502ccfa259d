#!/bin/sh
# Runs a Windows program of the build under Wine, quietly, in a Wine prefix of its own that is
# made on first use (under a lock, as tests start in parallel). RILLFETCH_WINEPREFIX names
# another prefix.
set -e
export WINEDEBUG=-all
export WINEPREFIX="${RILLFETCH_WINEPREFIX:-${TMPDIR:-/tmp}/rillfetch-wine-$(id -u)}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1'
    # wineboot returns before the prefix is written out; the server's end says it is.
    wineserver -w
fi
exec wine "$@"

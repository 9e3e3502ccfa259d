#!/bin/sh
# Runs a Windows program of the build under Wine, quietly, in a Wine prefix of its own that is
# made on first use (under a lock, as tests start in parallel). RILLFETCH_WINEPREFIX names
# another prefix.
set -e
export WINEDEBUG=-all
# Wine turns Unix names and arguments into Windows text by the locale: UTF-8, as the tests write.
export LC_ALL=C.UTF-8
export WINEPREFIX="${RILLFETCH_WINEPREFIX:-${TMPDIR:-/tmp}/rillfetch-wine-$(id -u)}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1'
    # wineboot returns before the prefix is written out; the server's end says it is.
    wineserver -w
fi
# Wine brings a prefix up to date when it thinks its own files are newer; a run under a faked
# clock would think so every time. The prefix is ours and never needs it.
if [ "$(cat "$WINEPREFIX/.update-timestamp" 2>/dev/null)" != disable ]; then
    echo disable > "$WINEPREFIX/.update-timestamp"
fi
# "wine-run.sh --keep-server SECONDS" only starts the prefix's Wine server, to stay SECONDS
# after its last program, and the helper programs Wine starts with it. Runs under a faked
# clock need that done beforehand on the real clock: faketime preloads its library into every
# child, and a server or helpers started under it stall the runs.
if [ "$1" = --keep-server ]; then
    # 0 when it started a server, 2 when one is running already.
    if wineserver -p"$2" 2>/dev/null; then
        wine cmd /c exit >/dev/null 2>&1 || true
    fi
    exit 0
fi
exec wine "$@"

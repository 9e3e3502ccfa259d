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
# The prefix's Wine server and the helper programs Wine starts with it (services, the desktop
# process) are started here, before the program, and kept SECONDS after the last program:
#  - helpers started by the program itself would inherit its standard output and error and
#    hold them open for the server's whole life, so a test runner reading them would wait;
#  - a program that meets a server on its way out fails ("wine client error: recvmsg:
#    Connection reset by peer"), so the programs of a test run must find it running;
#  - under faketime (which preloads itself into every child) a server and helpers started by
#    the program stall every run; "wine-run.sh --keep-server SECONDS" starts them beforehand,
#    on the real clock, and runs nothing else.
# "wineserver -p" answers 0 when it started a server and 2 when one is running already. The
# lock keeps parallel runs from racing to start the helpers; flock -o keeps the server from
# inheriting it.
start_server() {
    flock -o "$WINEPREFIX.lock" sh -c '
        if wineserver -p"$1" >/dev/null 2>&1; then
            wine cmd /c exit >/dev/null 2>&1 </dev/null || true
        fi' sh "$1"
}
if [ "$1" = --keep-server ]; then
    start_server "$2"
    exit 0
fi
start_server 30
exec wine "$@"

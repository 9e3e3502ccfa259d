#!/usr/bin/env bash
# Start-up cost of both programs against the sqlite3 shell, each pair timed by hyperfine on one
# machine: `--version`, and a run that reads one row from SQLite and does not publish. Goal:
# every program within 1.5x the shell's median wall time. Also prints the shared libraries each
# program needs (ldd) and the ones each run loads (LD_DEBUG=libs), and the start-up cost of the
# SQLite library and the C++ runtime alone (empty programs linked with each).
# Each figure is taken over ROUNDS rounds (default 10) of RUNS runs (default 40) of every
# command in turn, so that a change in the machine's load hits both sides alike.
# Needs the release programs (cmake --preset release && cmake --build --preset release),
# hyperfine, sqlite3, a C and a C++ compiler, python3.
#   usage: bench/startup/run.sh [BIN_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../../build/release/bin}")
work=$(mktemp -d /tmp/rillfetch-bench-startup.XXXXXX)
trap 'rm -rf "$work"' EXIT

# One site with one hourly value yesterday at noon: the window from yesterday to today holds it.
db="$work/wellspan.db"
sqlite3 "$db" <<'SQL'
CREATE TABLE rsite (datatype_site_id INTEGER PRIMARY KEY, site_name TEXT, datatype_name TEXT,
                    unit_name TEXT, datatype_id INTEGER, state TEXT, notes TEXT);
CREATE TABLE rupdate (datatype_site_id INTEGER PRIMARY KEY, value DATETIME, site_name TEXT);
CREATE TABLE rhour (datatype_site_id INTEGER, date_time DATETIME, value REAL);
INSERT INTO rsite VALUES (1024, 'Millrace Creek', 'Stage', 'ft', 4, 'UT', NULL);
INSERT INTO rupdate VALUES (-1, datetime('now', 'localtime', 'start of day', '+1 day'), NULL),
                           (0, NULL, 'Data are provisional.');
INSERT INTO rhour VALUES (1024, datetime('now', 'localtime', 'start of day', '-12 hours'), 3.5);
SQL
cp "$bin/RillfetchNOW" "$bin/RillfetchSQL" "$work/"
printf 'Driver=SQLite3;Database=%s\r\n' "$db" >"$work/Wellspan_setup.txt"
query="SELECT date_time, value FROM rhour WHERE datatype_site_id=DSID"
now_run="$work/RillfetchNOW rhour, 1024, -1, 0, $work/now.txt"
sql_run="$work/RillfetchSQL '1024; $query; $work/sql.txt'"
shell_run="sqlite3 $db '${query//DSID/1024}'"

# The runs must do what they are timed for: one data row each.
eval "$now_run" >/dev/null
eval "$sql_run" >/dev/null
grep -q '3.5' "$work/now.txt" || { echo "RillfetchNOW did not report the row" >&2; exit 1; }
grep -q '3.5' "$work/sql.txt" || { echo "RillfetchSQL did not write the row" >&2; exit 1; }

echo "== shared libraries: needed (ldd) / loaded by the run (LD_DEBUG=libs)"
# The objects whose initialisers the dynamic loader runs: every library the run loads.
loaded() { eval "LD_DEBUG=libs $1" 2>&1 >/dev/null | grep -c 'calling init:'; }
needed() { ldd "$1" | grep -vc 'linux-vdso'; }
printf '%-44s %6s %6s\n' "" needed loaded
printf '%-44s %6s %6s\n' "sqlite3 -version" "$(needed "$(command -v sqlite3)")" "$(loaded 'sqlite3 -version')"
printf '%-44s %6s %6s\n' "sqlite3 one row" "" "$(loaded "$shell_run")"
for program in RillfetchSQL RillfetchNOW; do
    printf '%-44s %6s %6s\n' "$program --version" "$(needed "$work/$program")" \
        "$(loaded "$work/$program --version")"
done
printf '%-44s %6s %6s\n' "RillfetchSQL one row" "" "$(loaded "$sql_run")"
printf '%-44s %6s %6s\n' "RillfetchNOW one row" "" "$(loaded "$now_run")"
echo "RillfetchNOW one row loads:" $(eval "LD_DEBUG=libs $now_run" 2>&1 >/dev/null |
    sed -n 's|.*calling init: .*/||p' | sort)

results=()
# Times commands with hyperfine in rounds (the machine's load drifts; each round runs all of them
# in turn) and prints each one's median wall time over all rounds and its mean user and system
# CPU time; the first is ours, the last the reference. Keeps "name ratio" for the summary.
measure() {
    local name=$1
    shift
    local round
    local files=()
    for round in $(seq 1 "${ROUNDS:-10}"); do
        local args=()
        local i=0
        for command in "$@"; do
            args+=(-n "$i" "$command")
            i=$((i + 1))
        done
        hyperfine -N --warmup 3 --runs "${RUNS:-40}" --export-json "$work/round$round.json" \
            "${args[@]}" >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }
        files+=("$work/round$round.json")
    done
    python3 - "$name" "${files[@]}" <<'PY'
import json, statistics, sys
name, files = sys.argv[1], sys.argv[2:]
rounds = [json.load(open(f))["results"] for f in files]
rows = []
for i, first in enumerate(rounds[0]):
    wall = [t for r in rounds for t in r[i]["times"]]
    user = statistics.mean(r[i]["user"] for r in rounds)
    system = statistics.mean(r[i]["system"] for r in rounds)
    rows.append((statistics.median(wall), user, system))
print(f"{name}|{rows[0][0] / rows[-1][0]:.2f}")
for (wall, user, system) in rows:
    print(f"{wall * 1000:.2f} {user * 1000:.2f} {system * 1000:.2f}")
PY
}

# Our command against the shell's: both medians and the ratio, with its goal.
pair() {
    local name=$1 ours=$2 theirs=$3
    local out
    out=$(measure "$name" "$ours" "$theirs")
    results+=("$(head -1 <<<"$out")")
    local ratio ms user_ms sys_ms shell_ms shell_user_ms shell_sys_ms cpu_ratio
    ratio=${out%%$'\n'*}
    ratio=${ratio##*|}
    read -r ms user_ms sys_ms <<<"$(sed -n 2p <<<"$out")"
    read -r shell_ms shell_user_ms shell_sys_ms <<<"$(sed -n 3p <<<"$out")"
    cpu_ratio=$(python3 -c "print(f'{($user_ms + $sys_ms) / ($shell_user_ms + $shell_sys_ms):.2f}')")
    printf '%-24s %6s ms (CPU %5s + %5s)  sqlite3 %6s ms (CPU %5s + %5s)  %5sx, CPU %5sx (goal <= 1.5x)\n' \
        "$name" "$ms" "$user_ms" "$sys_ms" "$shell_ms" "$shell_user_ms" "$shell_sys_ms" "$ratio" "$cpu_ratio"
}

echo "== median wall time (mean user + system CPU time) against the sqlite3 shell"
pair "RillfetchSQL --version" "$work/RillfetchSQL --version" "sqlite3 -version"
pair "RillfetchNOW --version" "$work/RillfetchNOW --version" "sqlite3 -version"
pair "RillfetchSQL one row" "$sql_run" "$shell_run"
pair "RillfetchNOW one row" "$now_run" "$shell_run"

# What the libraries that stay linked cost by themselves: an empty C program, the same linked
# with the SQLite library (one call keeps it needed), and an empty C++ program using iostream
# with the C++ runtime as a shared library and linked in.
echo "== empty programs: the cost of loading a library"
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
printf '#include <sqlite3.h>\nint main(void) { return sqlite3_libversion_number() > 0 ? 0 : 1; }\n' >"$work/with_sqlite.c"
printf '#include <iostream>\nint main() { std::cout.flush(); return 0; }\n' >"$work/with_cxx.cpp"
cc -O2 -o "$work/empty" "$work/empty.c"
cc -O2 -o "$work/with_sqlite" "$work/with_sqlite.c" -lsqlite3
c++ -O2 -o "$work/with_cxx" "$work/with_cxx.cpp"
c++ -O2 -o "$work/with_cxx_static" "$work/with_cxx.cpp" -static-libstdc++ -static-libgcc
labels=("empty C program" "linked with libsqlite3" "C++, libstdc++.so" "C++, libstdc++ linked in")
i=0
while read -r ms user_ms sys_ms; do
    printf '%-24s %6s ms (CPU %5s + %5s)\n' "${labels[$i]}" "$ms" "$user_ms" "$sys_ms"
    i=$((i + 1))
done < <(measure empty "$work/with_sqlite" "$work/with_cxx" "$work/with_cxx_static" "$work/empty" | tail -n +2 |
         { lines=$(cat); tail -1 <<<"$lines"; head -3 <<<"$lines"; })

failed=0
for r in "${results[@]}"; do
    IFS='|' read -r name ratio <<<"$r"
    python3 -c "import sys; sys.exit(0 if $ratio <= 1.5 else 1)" || { echo "goal missed: $name ($ratio > 1.5)"; failed=1; }
done
exit $failed

#!/usr/bin/env bash
# PostgreSQL exports timed against psql doing the same work, each pair in one hyperfine run on
# one machine, and the peak memory of a 1,000,000-row DSS export. Goals (ratios of median wall
# times; the script prints each ratio and whether it meets its goal, and fails when one does not):
#   1,000 DSIDs x 24 hourly rows (RillfetchSQL, RillfetchNOW): built-in client <= 1.2x psql,
#     psqlODBC <= 2.0x psql running the same statements from one file
#   1,000,000 rows of one DSID (RillfetchSQL): built-in client <= 1.2x psql \copy, psqlODBC with
#     UseDeclareFetch=1 <= 1.8x
#   RillfetchNOW DSS mode, 1,000,000 unit values from SQLite: peak resident memory <= 24 MB
#   Through a proxy that adds ~5 ms of round trip (DELAY_MS, one way 2.0 by default): 1,000 DSIDs x
#     24 rows with the built-in client <= 0.1x psql running the same statements from one file
# The distant-server table (0 and ~5 ms, ours against psql, and one psql run of two statements
# with IN (...) for the same rows) is printed at the end.
# Needs the release programs (cmake --preset release && cmake --build --preset release), the test
# PostgreSQL server (bash scripts/test-services start), hyperfine, faketime, sqlite3, python3.
#   usage: bench/pg/run.sh [BIN_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../../build/release/bin}")
work=$(mktemp -d /tmp/rillfetch-bench-pg.XXXXXX)
# A schema of this run's own, so that runs on a shared server do not meet.
schema=bench_pg_$$
proxy_pid=
cleanup() {
    if [ -n "$proxy_pid" ]; then kill "$proxy_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

export PGPASSWORD=rillfetch_admin
psql_admin=(psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p 55432 -U rillfetch_admin -d rillfetch_test)
"${psql_admin[@]}" -v schema="$schema" <<'SQL'
DROP SCHEMA IF EXISTS :schema CASCADE;
CREATE SCHEMA :schema;
SET search_path TO :schema;
CREATE TABLE rsite (datatype_site_id integer PRIMARY KEY, site_name text, datatype_name text,
                    unit_name text, datatype_id smallint, state text, notes text);
CREATE TABLE rupdate (datatype_site_id integer, value timestamp, site_name text);
CREATE TABLE rhour (datatype_site_id integer, date_time timestamp, value double precision);
CREATE TABLE rday (LIKE rhour);
INSERT INTO rsite SELECT i, 'Site ' || i, 'Flow', 'cfs', 19, 'ID', NULL FROM generate_series(1, 1000) AS i;
INSERT INTO rsite VALUES (100000, 'Long Gauge', 'Flow', 'cfs', 19, 'ID', NULL);
INSERT INTO rupdate VALUES (-1, '2009-01-06 15:00:00', NULL), (0, NULL, 'Data are provisional.');
-- 24 hourly values of 5 January 2009 for DSIDs 1 to 1,000; 1,000,000 hourly values of one DSID.
INSERT INTO rhour SELECT d, timestamp '2009-01-05 01:00' + h * interval '1 hour', d + h / 100.0
FROM generate_series(1, 1000) AS d, generate_series(0, 23) AS h;
INSERT INTO rhour SELECT 100000, timestamp '1900-01-01' + i * interval '1 hour',
       ((i::bigint * 7919) % 100000) / 100.0
FROM generate_series(0, 999999) AS i;
CREATE INDEX ON rhour (datatype_site_id, date_time);
ANALYZE rsite;
ANALYZE rupdate;
ANALYZE rhour;
SQL

# The distant server: a proxy on loopback that holds each direction DELAY_MS (a round trip of
# about twice that, plus the proxy's own time).
far_port=$((56000 + $$ % 4000))
python3 "$here/delay_proxy.py" "$far_port" 127.0.0.1 55432 "${DELAY_MS:-2.0}" &
proxy_pid=$!

options="-c search_path=$schema"
native_at() { echo "postgresql://rillfetch_admin:rillfetch_admin@127.0.0.1:$1/rillfetch_test?options=-c%20search_path%3D$schema"; }
odbc_at() { echo "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=$1;Database=rillfetch_test;Username=rillfetch_admin;Password=rillfetch_admin;pqopt={options='$options'}"; }
# One program directory per setup line.
for client in native odbc odbc_blocks native_far odbc_far; do
    mkdir -p "$work/$client"
    cp "$bin/RillfetchSQL" "$bin/RillfetchNOW" "$work/$client/"
done
printf '%s\r\n' "$(native_at 55432)" >"$work/native/Wellspan_setup.txt"
printf '%s\r\n' "$(odbc_at 55432)" >"$work/odbc/Wellspan_setup.txt"
printf '%s\r\n' "$(odbc_at 55432);UseDeclareFetch=1;Fetch=10000" >"$work/odbc_blocks/Wellspan_setup.txt"
printf '%s\r\n' "$(native_at "$far_port")" >"$work/native_far/Wellspan_setup.txt"
printf '%s\r\n' "$(odbc_at "$far_port")" >"$work/odbc_far/Wellspan_setup.txt"

dsids=$(seq -s ' ' 1 1000)
by_dsid="SELECT date_time, value FROM rhour WHERE datatype_site_id=DSID ORDER BY date_time"
# psql runs what the programs send: the site query and the data query of every DSID.
for d in $(seq 1 1000); do
    echo "SELECT site_name, datatype_name, unit_name, datatype_id, state, notes FROM rsite WHERE datatype_site_id=$d;"
    echo "${by_dsid//DSID/$d};"
done >"$work/many.sql"
for d in $(seq 1 1000); do
    echo "Select site_name, datatype_name, unit_name,datatype_id, state, notes from rsite where datatype_site_id=$d;"
    echo "select datatype_site_id, date_time, value from rhour where datatype_site_id=$d and date_time between '2009-01-05 00:00:00' and '2009-01-07 00:00:00' order by date_time;"
done >"$work/many_now.sql"
psql_file() { echo "${psql_admin[*]} ${2:+-p $2} -A -F \$'\\t' -c 'SET search_path TO $schema' -f $1 -o $work/psql.out"; }
# The same rows by one psql run of two statements.
in_list=$(seq -s , 1 1000)
cat >"$work/in_list.sql" <<EOF
SELECT site_name, datatype_name, unit_name, datatype_id, state, notes FROM rsite WHERE datatype_site_id IN ($in_list);
SELECT datatype_site_id, date_time, value FROM rhour WHERE datatype_site_id IN ($in_list) AND date_time BETWEEN '2009-01-05 00:00:00' AND '2009-01-07 00:00:00' ORDER BY datatype_site_id, date_time;
EOF
clock="2009-01-06 14:15:00"

results=()
# Times two commands in one hyperfine run; keeps "name ratio goal" for the summary.
pair() {
    local name=$1 goal=$2 ours=$3 theirs=$4
    hyperfine --warmup 1 --runs "${RUNS:-7}" --export-json "$work/t.json" -n ours "$ours" -n reference "$theirs" >/dev/null
    local ratio
    ratio=$(python3 -c "import json; r=json.load(open('$work/t.json'))['results']; print(f\"{r[0]['median']/r[1]['median']:.2f}\")")
    results+=("$name|$ratio|$goal")
    printf '%-62s %5sx (goal <= %sx)\n' "$name" "$ratio" "$goal"
}

for client in native odbc; do
    goal=$([ $client = native ] && echo 1.2 || echo 2.0)
    pair "RillfetchSQL, 1,000 DSIDs x 24 rows, $client" "$goal" \
        "$work/$client/RillfetchSQL '$dsids; $by_dsid; $work/many.txt'" "$(psql_file "$work/many.sql")"
    pair "RillfetchNOW, 1,000 DSIDs x 24 rows, $client" "$goal" \
        "faketime '$clock' $work/$client/RillfetchNOW 'rhour, $dsids, -1, 1, $work/now.txt'" \
        "$(psql_file "$work/many_now.sql")"
done
copy="${psql_admin[*]} -c \"SET search_path TO $schema\" -c \"\\copy (${by_dsid//DSID/100000}) TO '$work/copy.tsv'\""
pair "RillfetchSQL, 1,000,000 rows, native" 1.2 \
    "$work/native/RillfetchSQL '100000; $by_dsid; $work/long.txt'" "$copy"
pair "RillfetchSQL, 1,000,000 rows, odbc (UseDeclareFetch=1)" 1.8 \
    "$work/odbc_blocks/RillfetchSQL '100000; $by_dsid; $work/long.txt'" "$copy"

# DSS mode from SQLite: 1,000,000 one-minute unit values into a new DSS file.
"$here/../report/make_data.sh" "$work/wellspan.db" >/dev/null
sqlite3 "$work/wellspan.db" "CREATE TABLE runit AS SELECT * FROM rhour WHERE datatype_site_id = 1024;"
mkdir -p "$work/dss"
cp "$bin/RillfetchNOW" "$work/dss/"
printf 'Driver=SQLite3;Database=%s\r\n' "$work/wellspan.db" >"$work/dss/Wellspan_setup.txt"
peak_kb=$(/usr/bin/time -v faketime '2012-01-01 12:00:00' "$work/dss/RillfetchNOW" \
    "runit, 1024, -800, 0, $work/big.dss" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
grep -q 'values: 1000000 ' "$work/dss/RillfetchOutput.txt" || { echo "the DSS export did not store 1,000,000 values" >&2; exit 1; }
peak_mb=$(python3 -c "print(f'{$peak_kb/1024:.1f}')")
printf '%-62s %5s MB (goal <= 24 MB)\n' "RillfetchNOW DSS mode, 1,000,000 rows, peak memory" "$peak_mb"

# The distant server: the median wall time of each command, through the proxy and without it.
median() {
    hyperfine --warmup 1 --runs "$1" --export-json "$work/m.json" -n x "$2" >/dev/null
    python3 -c "import json; print(f\"{json.load(open('$work/m.json'))['results'][0]['median']:.2f}\")"
}
declare -A far
far_row() {
    local name=$1 ours=$2 theirs=$3 far_ours=$4 far_theirs=$5
    local a b c d
    a=$(median 5 "$ours"); b=$(median 5 "$theirs")
    c=$(median 3 "$far_ours"); d=$(median 3 "$far_theirs")
    far[$name]="$a|$b|$c|$d"
    printf '| %-28s | %6s s | %6s s | %6s s | %6s s |\n' "$name" "$a" "$b" "$c" "$d"
}
echo
echo "| 1,000 DSIDs x 24 rows        | ours 0 ms | psql 0 ms | ours ~5 ms | psql ~5 ms |"
echo "|------------------------------|-----------|-----------|------------|------------|"
far_row "RillfetchSQL native" \
    "$work/native/RillfetchSQL '$dsids; $by_dsid; $work/many.txt'" "$(psql_file "$work/many.sql")" \
    "$work/native_far/RillfetchSQL '$dsids; $by_dsid; $work/many.txt'" "$(psql_file "$work/many.sql" "$far_port")"
far_row "RillfetchNOW native" \
    "faketime '$clock' $work/native/RillfetchNOW 'rhour, $dsids, -1, 1, $work/now.txt'" "$(psql_file "$work/many_now.sql")" \
    "faketime '$clock' $work/native_far/RillfetchNOW 'rhour, $dsids, -1, 1, $work/now.txt'" "$(psql_file "$work/many_now.sql" "$far_port")"
far_row "RillfetchNOW psqlODBC" \
    "faketime '$clock' $work/odbc/RillfetchNOW 'rhour, $dsids, -1, 1, $work/now.txt'" "$(psql_file "$work/many_now.sql")" \
    "faketime '$clock' $work/odbc_far/RillfetchNOW 'rhour, $dsids, -1, 1, $work/now.txt'" "$(psql_file "$work/many_now.sql" "$far_port")"
printf '| %-28s | %9s | %6s s | %10s | %6s s |\n' "psql, two IN (...) statements" "" \
    "$(median 5 "$(psql_file "$work/in_list.sql")")" "" "$(median 3 "$(psql_file "$work/in_list.sql" "$far_port")")"
for name in "RillfetchSQL native" "RillfetchNOW native"; do
    IFS='|' read -r _ _ c d <<<"${far[$name]}"
    ratio=$(python3 -c "print(f'{$c/$d:.3f}')")
    results+=("$name at ~5 ms|$ratio|0.1")
done

"${psql_admin[@]}" -c "DROP SCHEMA $schema CASCADE"
failed=0
for r in "${results[@]}"; do
    IFS='|' read -r name ratio goal <<<"$r"
    python3 -c "import sys; sys.exit(0 if $ratio <= $goal else 1)" || { echo "goal missed: $name ($ratio > $goal)"; failed=1; }
done
python3 -c "import sys; sys.exit(0 if $peak_mb <= 24 else 1)" || { echo "goal missed: DSS peak memory $peak_mb MB"; failed=1; }
exit $failed

#!/usr/bin/env bash
# PostgreSQL exports timed against psql doing the same work, each pair in one hyperfine run on
# one machine, and the peak memory of a 1,000,000-row DSS export. Goals (ratios of median wall
# times; the script prints each ratio and whether it meets its goal, and fails when one does not):
#   1,000 DSIDs x 24 hourly rows (RillfetchSQL, RillfetchNOW): built-in client <= 1.2x psql,
#     psqlODBC <= 2.0x psql running the same statements from one file
#   1,000,000 rows of one DSID (RillfetchSQL): built-in client <= 1.2x psql \copy, psqlODBC with
#     UseDeclareFetch=1 <= 1.8x
#   RillfetchNOW DSS mode, 1,000,000 unit values from SQLite: peak resident memory <= 24 MB
# Needs the release programs (cmake --preset release && cmake --build --preset release), the test
# PostgreSQL server (bash scripts/test-services start), hyperfine, faketime, sqlite3, python3.
#   usage: bench/pg/run.sh [BIN_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../../build/release/bin}")
work=$(mktemp -d /tmp/rillfetch-bench-pg.XXXXXX)
trap 'rm -rf "$work"' EXIT

export PGPASSWORD=rillfetch_admin
psql_admin=(psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p 55432 -U rillfetch_admin -d rillfetch_test)
"${psql_admin[@]}" <<'SQL'
DROP SCHEMA IF EXISTS bench_pg CASCADE;
CREATE SCHEMA bench_pg;
SET search_path TO bench_pg;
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
ANALYZE;
SQL

options='-c search_path=bench_pg'
native="postgresql://rillfetch_admin:rillfetch_admin@127.0.0.1:55432/rillfetch_test?options=-c%20search_path%3Dbench_pg"
odbc="Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=55432;Database=rillfetch_test;Username=rillfetch_admin;Password=rillfetch_admin;pqopt={options='$options'}"
# One program directory per setup line.
for client in native odbc odbc_blocks; do
    mkdir -p "$work/$client"
    cp "$bin/RillfetchSQL" "$bin/RillfetchNOW" "$work/$client/"
done
printf '%s\r\n' "$native" >"$work/native/Wellspan_setup.txt"
printf '%s\r\n' "$odbc" >"$work/odbc/Wellspan_setup.txt"
printf '%s\r\n' "$odbc;UseDeclareFetch=1;Fetch=10000" >"$work/odbc_blocks/Wellspan_setup.txt"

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
psql_file() { echo "${psql_admin[*]} -A -F \$'\\t' -c 'SET search_path TO bench_pg' -f $1 -o $work/psql.out"; }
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
copy="${psql_admin[*]} -c \"SET search_path TO bench_pg\" -c \"\\copy (${by_dsid//DSID/100000}) TO '$work/copy.tsv'\""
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

"${psql_admin[@]}" -c "DROP SCHEMA bench_pg CASCADE"
failed=0
for r in "${results[@]}"; do
    IFS='|' read -r name ratio goal <<<"$r"
    python3 -c "import sys; sys.exit(0 if $ratio <= $goal else 1)" || { echo "goal missed: $name ($ratio > $goal)"; failed=1; }
done
python3 -c "import sys; sys.exit(0 if $peak_mb <= 24 else 1)" || { echo "goal missed: DSS peak memory $peak_mb MB"; failed=1; }
exit $failed

#!/usr/bin/env bash
# One store of a 24-hour series into DSS files of 100, 10,000 and 50,000 records, against the
# same store into a new file: time (hyperfine), bytes and read calls (/proc/self/io of the
# storing process), maximum resident set (/usr/bin/time -v). "new series" adds a record (and
# its catalog entry); "merge" stores into an existing record.
# Needs a release build of the benchmark programs:
#   cmake -S . -B build/bench-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DRILLFETCH_BUILD_TESTS=OFF -DRILLFETCH_BUILD_BENCH=ON
#   cmake --build build/bench-release --target make_dss_file store_dss_series
# usage: bench/dss/run.sh [BUILD_DIR [WORK_DIR]]   (hyperfine, python3, /usr/bin/time)
# The files are made in WORK_DIR (default: a new folder in $TMPDIR or /tmp) and kept there
# when WORK_DIR is given, so that later runs reuse them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/bench-release}
if [ -n "${2:-}" ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/rillfetch-bench-dss.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
make=$build/bin/make_dss_file
store=$build/bin/store_dss_series
echo "files in $work ($(df -T "$work" | awk 'NR==2 {print $2}'))"

new_series=("/BENCH/NEW SITE/FLOW//1HOUR/OBS/" 06JAN2009 0100 24)
merge_series=("/BENCH/SITE 0/FLOW//1HOUR/OBS/" 10MAR2005 0100 24)

# measure NAME BASE_FILE PATHNAME DATE TIME COUNT: one row of the table. BASE_FILE "-" means a
# new file, created by the store itself.
measure() {
  local name=$1 base=$2
  shift 2
  # The copy is flushed before each run, so that the store's own flushes do not write it.
  local prepare="bash -c 'rm -f $work/run.dss && sync $work'"
  if [ "$base" != - ]; then
    prepare="bash -c 'cp $base $work/run.dss && sync $work/run.dss'"
  fi
  local command="$store $work/run.dss '$1' $2 $3 $4"
  hyperfine -N --style none --warmup 3 --runs 30 --prepare "$prepare" \
    --export-json "$work/time.json" "$command" >/dev/null
  eval "$prepare"
  local io
  io=$(eval "$command --io")
  eval "$prepare"
  local rss
  rss=$( (eval "/usr/bin/time -v $command") 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
  python3 - "$name" "$work/time.json" "$rss" "$io" <<'PY'
import json, sys
name, timing, rss, io = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
result = json.load(open(timing))["results"][0]
fields = dict(line.split(": ") for line in io.splitlines())
print(f"| {name} | {result['mean'] * 1000:.2f} ± {result['stddev'] * 1000:.2f} ms "
      f"| {int(fields['rchar']):,} B in {int(fields['syscr']):,} reads | {int(rss):,} KB |")
PY
}

echo "| store | time | read | max RSS |"
echo "|---|---|---|---|"
measure "new series, new file" - "${new_series[@]}"
"$make" "$work/empty.dss" 0
measure "new series, empty file" "$work/empty.dss" "${new_series[@]}"
for records in 100 10000 50000; do
  base=$work/records-$records.dss
  [ -f "$base" ] || "$make" "$base" "$records"
  measure "new series, $records records" "$base" "${new_series[@]}"
  measure "merge, $records records" "$base" "${merge_series[@]}"
done

#!/usr/bin/env bash
# What ifdprobe --json costs a file when an archive's many small files are
# reported by one process, against one process a file; and what it costs on
# a file of very many directories, in time and in peak memory, beside the
# text it is made from; and what --validate costs beside --json.
#
#   bench/json_many_files.sh [FILES] [RUNS]   (default 10000 copies of
#                                              examples/gradient.tif, 3 runs)
#
# Times are whole-process CPU time (user + system) and wall time, medians of
# RUNS; memory is the largest peak resident size seen.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-10000}
runs=${2:-3}

if [ ! -x /usr/bin/time ]; then
  apt-get update -q && apt-get install -y -q time
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DIFD_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target ifdprobe >/dev/null
probe=$PWD/build-bench/bin/ifdprobe
out=bench/out
copies=$out/json_many_files
mkdir -p "$copies"
if [ "$(find "$copies" -name '*.tif' | wc -l)" -ne "$files" ]; then
  rm -f "$copies"/*.tif
  for ((i = 0; i < files; i++)); do cp examples/gradient.tif "$copies/$(printf 'g%06d.tif' "$i")"; done
fi
g++ -O2 -std=c++20 -o "$out/make_big_tiff" bench/make_big_tiff.cpp
for pages in 10000 100000 1000000; do
  name=chain$((pages / 1000))k.tif
  [ "$pages" -eq 1000000 ] && name=chain1m.tif
  [ -s "$out/$name" ] || "$out/make_big_tiff" chain "$pages" le "$out/$name" >/dev/null
done

# One measured run of a shell command: prints "cpu_seconds wall_seconds peak_kib".
measure() {
  /usr/bin/time -o "$out/time.txt" -f '%U %S %e %M' bash -c "$1" >/dev/null 2>&1 || true
  awk 'END { printf "%.3f %.3f %d\n", $1 + $2, $3, $4 }' "$out/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# row LABEL FILES_IN_IT "COMMAND": medians of RUNS, per file in microseconds.
row() {
  local label=$1 count=$2 command=$3 cpu=() wall=() peak=0 r
  for ((k = 0; k < runs; k++)); do
    r=$(measure "$command")
    cpu+=("${r%% *}")
    r=${r#* }
    wall+=("${r%% *}")
    ((${r#* } > peak)) && peak=${r#* }
  done
  local c w
  c=$(printf '%s\n' "${cpu[@]}" | median)
  w=$(printf '%s\n' "${wall[@]}" | median)
  awk -v l="$label" -v c="$c" -v w="$w" -v n="$count" -v m="$peak" 'BEGIN {
    printf "%-46s cpu %8.3fs  wall %8.3fs  %9.1f us/file cpu  peak %7.1f MiB\n", l, c, w, c / n * 1e6, m / 1024 }'
}

list="find $copies -name '*.tif' -print0"
echo "ifdprobe --json on $files copies of examples/gradient.tif; medians of $runs runs; load: $(cut -d' ' -f1-3 /proc/loadavg)"
row "--json, one process for all files" "$files" "$list | xargs -0 -n $files $probe --json"
row "--json, xargs -n 1000 (a process per 1000)" "$files" "$list | xargs -0 -n 1000 $probe --json"
row "--json, xargs -n 1000 -P 2" "$files" "$list | xargs -0 -n 1000 -P 2 $probe --json"
row "--json, one process per file" "$files" "$list | xargs -0 -n 1 $probe --json"
row "text, one process per file (it takes one)" "$files" "$list | xargs -0 -n 1 $probe"
row "--validate, one process for all files" "$files" "$list | xargs -0 -n $files $probe --validate"
row "--validate --json, one process for all files" "$files" "$list | xargs -0 -n $files $probe --validate --json"
echo
echo "Large files: --json against the text it is made from"
row "text  chain10k (10,000 directories)" 1 "$probe $out/chain10k.tif"
row "--json chain10k" 1 "$probe --json $out/chain10k.tif"
row "text  chain1m (1,000,000 directories)" 1 "$probe $out/chain1m.tif"
row "--json chain1m" 1 "$probe --json $out/chain1m.tif"
echo
echo "Large files: --validate against --json (and --json --full, the walk it takes)"
for name in chain100k chain1m; do
  row "--json $name" 1 "$probe --json $out/$name.tif"
  row "--json --full $name" 1 "$probe --json --full $out/$name.tif"
  row "--validate $name" 1 "$probe --validate $out/$name.tif"
done
echo "bytes of output, chain1m: text $($probe "$out/chain1m.tif" | wc -c), --json $($probe --json "$out/chain1m.tif" | wc -c)"

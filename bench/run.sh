#!/usr/bin/env bash
# Measures ifdprobe and ifdflip against the tools a user would pick instead,
# in one run: whole-process CPU time (user + system) and peak memory, with
# the commands of a pair alternating run by run, and one ratio line a pair.
#
#   bench/run.sh [RUNS]      (default 5 runs a command; needs libtiff-tools)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

if ! command -v tiffdump >/dev/null || ! command -v tiffcp >/dev/null || [ ! -x /usr/bin/time ]; then
  apt-get update -q && apt-get install -y -q libtiff-tools time
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DIFD_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target ifdprobe ifdflip >/dev/null
probe=build-bench/dump/ifdprobe
flip=build-bench/reverse/ifdflip
out=bench/out
mkdir -p "$out"
g++ -O2 -std=c++20 -o "$out/make_big_tiff" bench/make_big_tiff.cpp

make_file() {  # name, generator arguments...
  local name=$1; shift
  [ -s "$out/$name" ] || "$out/make_big_tiff" "$@" "$out/$name"
}
make_file chain10k.tif chain 10000 le
make_file chain100k.tif chain 100000 le
make_file chain1m.tif chain 1000000 le
make_file wide.tif wide be
make_file strips.tif strips 1000 le

# One measured run: prints "cpu_seconds peak_kib".
measure() {
  local t
  t=$( { /usr/bin/time -f '%U %S %M' "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -n 1)
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' <<<"$t"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL_A "CMD A" LABEL_B "CMD B": alternates the two, prints medians and A/B.
declare -A cpu mem
compare() {
  local la=$1 ca=$2 lb=$3 cb=$4 ta=() tb=() ma=0 mb=0 r
  for ((i = 0; i < runs; i++)); do
    r=$(measure bash -c "$ca"); ta+=("${r% *}"); ((${r#* } > ma)) && ma=${r#* }
    r=$(measure bash -c "$cb"); tb+=("${r% *}"); ((${r#* } > mb)) && mb=${r#* }
  done
  cpu[$la]=$(printf '%s\n' "${ta[@]}" | median); mem[$la]=$ma
  cpu[$lb]=$(printf '%s\n' "${tb[@]}" | median); mem[$lb]=$mb
  awk -v a="$la" -v b="$lb" -v x="${cpu[$la]}" -v y="${cpu[$lb]}" -v mx="$ma" -v my="$mb" 'BEGIN {
    printf "%-34s %8.3fs %7.1f MiB | %-30s %8.3fs %7.1f MiB | ratio %.3f\n",
      a, x, mx / 1024, b, y, my / 1024, (y > 0 ? x / y : 0) }'
}

echo "CPU time medians of $runs runs, peak memory the largest seen; load: $(cut -d' ' -f1-3 /proc/loadavg)"
compare "ifdprobe chain100k" "$probe $out/chain100k.tif" "tiffdump chain100k" "tiffdump $out/chain100k.tif"
compare "ifdprobe chain100k" "$probe $out/chain100k.tif" "cat chain100k (floor)" "cat $out/chain100k.tif"
compare "ifdprobe wide" "$probe $out/wide.tif" "tiffdump wide" "tiffdump $out/wide.tif"
compare "ifdprobe strips" "$probe $out/strips.tif" "tiffdump strips" "tiffdump $out/strips.tif"
# ifdflip converts in place and is its own inverse: each run undoes the last.
compare "ifdflip chain100k" "$flip $out/chain100k.tif" "tiffcp -B chain100k" "tiffcp -B $out/chain100k.tif $out/copy.tif"
compare "ifdflip strips" "$flip $out/strips.tif" "tiffcp -B strips" "tiffcp -B $out/strips.tif $out/copy.tif"
compare "ifdflip wide" "$flip $out/wide.tif" "cat wide (floor)" "cat $out/wide.tif"
rm -f "$out/copy.tif"

echo
echo "Scaling, CPU time per directory (1M against 10k):"
compare "ifdprobe chain1m" "$probe $out/chain1m.tif" "ifdprobe chain10k" "$probe $out/chain10k.tif"
awk -v a="${cpu[ifdprobe chain1m]}" -v b="${cpu[ifdprobe chain10k]}" 'BEGIN {
  printf "ifdprobe per-directory ratio 1M/10k: %.2f\n", (a / 1000000) / (b > 0 ? b / 10000 : 1) }'
compare "ifdflip chain1m" "$flip $out/chain1m.tif" "ifdflip chain10k" "$flip $out/chain10k.tif"
awk -v a="${cpu[ifdflip chain1m]}" -v b="${cpu[ifdflip chain10k]}" 'BEGIN {
  printf "ifdflip per-directory ratio 1M/10k: %.2f\n", (a / 1000000) / (b > 0 ? b / 10000 : 1) }'

#!/usr/bin/env bash
# Measures ifdprobe and ifdflip against the tools a user would pick instead,
# in one run: whole-process CPU time (user + system) and peak memory, with
# the commands of a pair alternating run by run, and one ratio line a pair.
#
#   bench/run.sh [RUNS]      (default 5 runs a command; needs libtiff-tools)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

if ! command -v tiffdump >/dev/null || ! command -v tiffcp >/dev/null || [ ! -x /usr/bin/time ] ||
   ! command -v eatmydata >/dev/null; then
  apt-get update -q && apt-get install -y -q libtiff-tools time eatmydata
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DIFD_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target ifdprobe ifdflip >/dev/null
probe=build-bench/bin/ifdprobe
flip=build-bench/bin/ifdflip
out=bench/out
mkdir -p "$out"
g++ -O2 -std=c++20 -o "$out/make_big_tiff" bench/make_big_tiff.cpp

make_file() {  # name, generator arguments...; keeps the bytes a conversion reverses in NAME.rev
  local name=$1; shift
  [ -s "$out/$name" ] && [ -s "$out/$name.rev" ] || "$out/make_big_tiff" "$@" "$out/$name" >"$out/$name.rev"
}
make_file chain10k.tif chain 10000 le
make_file chain100k.tif chain 100000 le
make_file chain1m.tif chain 1000000 le
make_file wide.tif wide be
make_file strips.tif strips 1000 le

# One measured run: prints "cpu_seconds peak_kib".
measure() {
  /usr/bin/time -o "$out/time.txt" -f '%U %S %M' "$@" >/dev/null 2>&1 || true
  awk 'END { printf "%.3f %d\n", $1 + $2, $3 }' "$out/time.txt"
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
echo "ifdprobe --full where it prints what the default prints (target: within 10% of the default):"
compare "ifdprobe --full chain100k" "$probe --full $out/chain100k.tif" "ifdprobe chain100k" "$probe $out/chain100k.tif"
compare "ifdprobe --full strips" "$probe --full $out/strips.tif" "ifdprobe strips" "$probe $out/strips.tif"

echo
echo "What ifdflip's syncs cost: wall time with them and with fsync made a no-op (eatmydata):"
wall() {  # label, command: the median wall time of the runs
  local t=()
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -o "$out/time.txt" -f '%e' bash -c "$2" >/dev/null 2>&1 || true
    t+=("$(cat "$out/time.txt")")
  done
  printf '%-34s %8.3fs wall\n' "$1" "$(printf '%s\n' "${t[@]}" | median)"
}
for f in chain100k strips; do
  wall "ifdflip $f" "$flip $out/$f.tif"
  wall "ifdflip $f, no syncs" "eatmydata $flip $out/$f.tif"
done

echo
echo "Scaling, CPU time per directory (1M directories against 10k; 10k timed as 100 runs in a row):"
compare "ifdprobe chain1m" "$probe $out/chain1m.tif" "100 x ifdprobe chain10k" "for i in \$(seq 100); do $probe $out/chain10k.tif; done"
awk -v a="${cpu[ifdprobe chain1m]}" -v b="${cpu[100 x ifdprobe chain10k]}" 'BEGIN {
  printf "ifdprobe per-directory ratio 1M/10k: %.2f (target 0.75 to 1.25)\n", a / (b > 0 ? b : 1) }'
compare "ifdflip chain1m" "$flip $out/chain1m.tif" "100 x ifdflip chain10k" "for i in \$(seq 100); do $flip $out/chain10k.tif; done"
awk -v a="${cpu[ifdflip chain1m]}" -v b="${cpu[100 x ifdflip chain10k]}" 'BEGIN {
  printf "ifdflip per-directory ratio 1M/10k: %.2f (target 0.75 to 1.25)\n", a / (b > 0 ? b : 1) }'

echo
echo "Peak memory against the bounds (ifdprobe 16 MiB; ifdflip 16 MiB + 2 x bytes reversed):"
for f in chain10k chain100k chain1m wide strips; do
  p=$(measure "$probe" "$out/$f.tif"); p=${p#* }
  r=$(measure "$flip" "$out/$f.tif"); r=${r#* }
  rev=$(cat "$out/$f.tif.rev")
  awk -v f="$f" -v p="$p" -v r="$r" -v rev="$rev" 'BEGIN {
    pb = 16 * 1024; rb = 16 * 1024 + 2 * rev / 1024
    printf "%-10s ifdprobe %7.1f MiB (%s)   ifdflip %7.1f MiB of %7.1f MiB allowed, %.1f MiB reversed (%s)\n",
      f, p / 1024, (p <= pb ? "ok" : "OVER"), r / 1024, rb / 1024, rev / 1048576, (r <= rb ? "ok" : "OVER") }'
done

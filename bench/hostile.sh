#!/usr/bin/env bash
# Runs both programs (with and without --full, and ifdprobe with --validate
# and with --map) on crafted files (bench/make_hostile_tiff.cpp) and prints each run's CPU time (user +
# system) and peak memory against the bounds that every input of N bytes
# must meet:
#   CPU time     1 s + 1 us x N
#   peak memory  64 MiB + 2 bytes x N
#
#   bench/hostile.sh [SIZE_MIB...]   (default 1 10 100)
#
# RUNS=n takes the median CPU time and the largest peak of n runs (default
# 1). A run still going at ten times its time bound (or at TIME_LIMIT
# seconds, if that is less) is stopped and shown as such.
# PROGRAMS="build/bin/ifdprobe build/bin/ifdflip" measures other builds
# (by default a release build in build-bench). The files are kept in
# bench/out/hostile; ifdflip runs on a fresh copy each time, as it converts
# in place.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 10 100)
runs=${RUNS:-1}

[ -x /usr/bin/time ] || { apt-get update -q && apt-get install -y -q time; }
if [ -z "${PROGRAMS:-}" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DIFD_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target ifdprobe ifdflip >/dev/null
  PROGRAMS="build-bench/bin/ifdprobe build-bench/bin/ifdflip"
fi
out=bench/out/hostile
mkdir -p "$out"
g++ -O2 -std=c++20 -o "$out/make_hostile_tiff" bench/make_hostile_tiff.cpp

shapes=(probe-shared probe-zero probe-sliding probe-late-fail probe-scatter
        flip-bytes flip-shared flip-sliding flip-byte-gaps scatter-chain tiny-dirs full-pointers
        full-subifds full-byte-descriptors full-strips full-images)
# Both programs run in both their modes; ifdprobe validates and draws the map too.
commands=()
for program in $PROGRAMS; do
  commands+=("$program" "$program --full")
  if [ "$(basename "$program")" = ifdprobe ]; then commands+=("$program --validate" "$program --map"); fi
done

# One run: prints "cpu_seconds peak_kib status"; a run stopped at its time
# limit prints the limit, a peak of 0 (unknown) and "killed".
measure() {
  local limit=$1; shift
  local rc=0
  rm -f "$out/time.txt"
  timeout -s KILL "$limit" /usr/bin/time -o "$out/time.txt" -f '%U %S %M' "$@" >/dev/null 2>&1 || rc=$?
  if [ "$rc" -eq 137 ] || [ ! -s "$out/time.txt" ]; then
    echo "$limit 0 killed"
    return
  fi
  # time writes a line of its own before the figures when the command fails.
  awk -v rc="$rc" 'END { printf "%.2f %d exit=%d\n", $1 + $2, $3, rc }' "$out/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "CPU time (median of $runs) and peak memory (largest) against the bounds; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %6s  %-15s %9s %9s  %10s %10s  %-7s %s\n' shape MiB program cpu_s bound_s peak_MiB bound_MiB verdict run
over=0
for size in "${sizes[@]}"; do
  bytes=$((size * 1048576))
  for shape in "${shapes[@]}"; do
    file=$out/$shape-$size.tif
    if ! { [ -s "$file" ] && [ "$(stat -c %s "$file")" -eq "$bytes" ]; } &&
      ! "$out/make_hostile_tiff" "$shape" "$bytes" "$file"; then
      continue  # the generator said why
    fi
    for command in "${commands[@]}"; do
      read -r -a argv <<<"$command"
      name=$(basename "${argv[0]}")${argv[1]:+ ${argv[1]}}
      cpu_bound=$(awk -v n="$bytes" 'BEGIN { printf "%.2f", 1 + n / 1e6 }')
      mem_bound=$(awk -v n="$bytes" 'BEGIN { printf "%.1f", 64 + 2 * n / 1048576 }')
      limit=$(awk -v b="$cpu_bound" -v cap="${TIME_LIMIT:-0}" 'BEGIN { l = 10 * b + 1; if (cap > 0 && cap < l) l = cap; printf "%d", l }')
      times=() peak=0 status=
      for ((i = 0; i < runs; i++)); do
        target=$file
        if [ "$(basename "${argv[0]}")" = ifdflip ]; then
          target=$out/flip-copy.tif
          cp "$file" "$target"
        fi
        read -r t m status < <(measure "$limit" "${argv[@]}" "$target")
        times+=("$t")
        ((m > peak)) && peak=$m
      done
      cpu=$(printf '%s\n' "${times[@]}" | median)
      verdict=$(awk -v c="$cpu" -v cb="$cpu_bound" -v m="$peak" -v mb="$mem_bound" -v s="$status" \
        'BEGIN { print (s != "killed" && c <= cb && m / 1024 <= mb) ? "ok" : "OVER" }')
      [ "$verdict" = ok ] || over=$((over + 1))
      printf '%-16s %6s  %-15s %9s %9s  %10.1f %10s  %-7s %s\n' "$shape" "$size" "$name" \
        "$cpu" "$cpu_bound" "$(awk -v m="$peak" 'BEGIN { print m / 1024 }')" "$mem_bound" "$verdict" "$status"
    done
  done
done
rm -f "$out/flip-copy.tif"
echo "runs over a bound: $over"

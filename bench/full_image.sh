#!/usr/bin/env bash
# What ifdflip's all-or-nothing write costs, against its targets, in one
# run: ifdflip --full on an uncompressed 16-bit image of 1 GiB (or the MiB
# given) in strips, beside tiffcp -B doing the same job by decoding and
# writing a new file, and beside the floor of reading and writing the same
# bytes once in place (dd, and dd syncing them as ifdflip does); and ifdflip
# on a chain of 100,000 directories beside tiffcp -B. CPU time (user +
# system), wall time and peak memory of each, the commands of a set
# alternating run by run; then the ratios against the targets:
#   chain100k   ifdflip at most 0.08 x tiffcp -B's CPU time
#   image       ifdflip --full at most 2.5 x dd's CPU time, at most 0.7 x
#               tiffcp -B's, and at most 64 MiB
# ifdflip also runs with its syncs made no-ops (eatmydata), to show what
# they cost. Each ifdflip run converts the file back.
#
#   bench/full_image.sh [MIB] [RUNS]     (default 1024 MiB, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-1024}
runs=${2:-3}

if ! command -v tiffcp >/dev/null || [ ! -x /usr/bin/time ] || ! command -v eatmydata >/dev/null; then
  apt-get update -q && apt-get install -y -q libtiff-tools time eatmydata
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DIFD_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target ifdflip >/dev/null
flip=build-bench/bin/ifdflip
out=bench/out
mkdir -p "$out"
g++ -O2 -std=c++20 -o "$out/make_big_tiff" bench/make_big_tiff.cpp
image=$out/image16-$mib.tif
[ -s "$image" ] || "$out/make_big_tiff" image16 "$mib" le "$image" >/dev/null
chain=$out/chain100k.tif
[ -s "$chain" ] || "$out/make_big_tiff" chain 100000 le "$chain" >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure LABEL... -- runs each labelled command (LABEL=COMMAND) once a
# round, RUNS rounds, and keeps the median CPU and wall time and the largest
# peak memory of each in cpu[LABEL], wall[LABEL], peak[LABEL] (MiB). Before
# each, the file in $warm is read whole, so that every command finds it in
# the system's cache (ifdflip writes the image straight to the disk, which
# leaves it out of the cache for whatever runs next).
declare -A cpu wall peak
measure() {
  local -A cpus walls
  local label cmd u s e m
  for ((i = 0; i < runs; i++)); do
    for run_item in "$@"; do
      label=${run_item%%=*} cmd=${run_item#*=}
      [ -z "${warm:-}" ] || cat "$warm" >/dev/null
      /usr/bin/time -o "$out/time.txt" -f '%U %S %e %M' bash -c "$cmd" >/dev/null 2>&1 || true
      read -r u s e m <"$out/time.txt"
      cpus[$label]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') "
      walls[$label]+="$e "
      m=$(awk -v m="$m" 'BEGIN { printf "%.1f", m / 1024 }')
      peak[$label]=$(awk -v a="${peak[$label]:-0}" -v b="$m" 'BEGIN { print (b > a ? b : a) }')
    done
  done
  for run_item in "$@"; do
    label=${run_item%%=*}
    cpu[$label]=$(printf '%s\n' ${cpus[$label]} | median)
    wall[$label]=$(printf '%s\n' ${walls[$label]} | median)
    printf '%-40s cpu %7.3fs  wall %7.3fs  peak %7.1f MiB\n' "$label" "${cpu[$label]}" "${wall[$label]}" "${peak[$label]}"
  done
}
# target LABEL VALUE BOUND: one line, with "met" or "NOT met".
target() {
  awk -v l="$1" -v v="$2" -v b="$3" 'BEGIN { printf "%-58s %7.3f  (target at most %s: %s)\n", l, v, b, (v <= b ? "met" : "NOT met") }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? a / b : 0) }'; }

echo "Medians of $runs runs, the commands of each set alternating; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "100,000 directories:"
warm=$chain measure "ifdflip chain100k=$flip $chain" "tiffcp -B chain100k=tiffcp -B $chain $out/copy.tif"
echo
echo "A ${mib} MiB image of 16-bit samples in strips:"
warm=$image measure "ifdflip --full=$flip --full $image" \
        "ifdflip --full, no syncs (eatmydata)=eatmydata $flip --full $image" \
        "tiffcp -B=tiffcp -B $image $out/copy.tif" \
        "dd, read and write in place (floor)=dd if=$image of=$image bs=8M conv=notrunc status=none" \
        "dd, the same and synced=dd if=$image of=$image bs=8M conv=notrunc,fsync status=none"
rm -f "$out/copy.tif"
echo
echo "Targets:"
target "ifdflip chain100k / tiffcp -B, CPU time" "$(ratio "${cpu[ifdflip chain100k]}" "${cpu[tiffcp -B chain100k]}")" 0.08
target "ifdflip --full / dd (floor), CPU time" "$(ratio "${cpu[ifdflip --full]}" "${cpu[dd, read and write in place (floor)]}")" 2.5
target "ifdflip --full / tiffcp -B, CPU time" "$(ratio "${cpu[ifdflip --full]}" "${cpu[tiffcp -B]}")" 0.7
target "ifdflip --full, peak memory (MiB)" "${peak[ifdflip --full]}" 64
echo "Beside them: ifdflip --full / dd synced, wall time $(ratio "${wall[ifdflip --full]}" "${wall[dd, the same and synced]}" | xargs printf '%.2f'), CPU time $(ratio "${cpu[ifdflip --full]}" "${cpu[dd, the same and synced]}" | xargs printf '%.2f')"

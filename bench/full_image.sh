#!/usr/bin/env bash
# ifdflip --full on an uncompressed 16-bit image of 1 GiB (or the MiB given)
# in strips, beside tiffcp -B doing the same job by decoding and writing a
# new file, and beside the floor of reading and writing the same bytes once
# in place (dd). CPU time (user + system), wall time and peak memory of
# each; ifdflip also with its syncs made no-ops (eatmydata), to show what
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

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# measure LABEL COMMAND: median CPU and wall time and the largest peak memory of the runs.
measure() {
  local label=$1 cmd=$2 cpu=() wall=() peak=0
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -o "$out/time.txt" -f '%U %S %e %M' bash -c "$cmd" >/dev/null 2>&1 || true
    read -r u s e m <"$out/time.txt"
    cpu+=("$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')")
    wall+=("$e")
    ((m > peak)) && peak=$m
  done
  printf '%-36s cpu %7.3fs  wall %7.3fs  peak %7.1f MiB\n' "$label" \
    "$(printf '%s\n' "${cpu[@]}" | median)" "$(printf '%s\n' "${wall[@]}" | median)" "$(awk -v m="$peak" 'BEGIN { print m / 1024 }')"
}

echo "A ${mib} MiB image of 16-bit samples in strips; medians of $runs runs; load: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "ifdflip --full" "$flip --full $image"
measure "ifdflip --full, no syncs (eatmydata)" "eatmydata $flip --full $image"
measure "tiffcp -B" "tiffcp -B $image $out/copy.tif"
measure "dd, read and write in place (floor)" "dd if=$image of=$image bs=8M conv=notrunc status=none"
rm -f "$out/copy.tif"

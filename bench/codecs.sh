#!/usr/bin/env bash
# The cost of re-encoding compressed strips for the other byte order: our
# codecs decode, convert and encode again every strip of a 16-bit image of
# 256 MiB (or the MiB given) with predictor 2, compressed with Deflate (our
# codecs built once with libdeflate and once with zlib), LZW and ZSTD, beside
# tiffcp -B doing the same job on the same file (decoding and writing a
# new file). CPU time (user + system) and peak memory of each, medians of
# the runs, and the bytes the re-encoded strips take against the original
# ones. On each file our codecs, tiffcp -B and ifdflip --full take turns,
# a run of each in every turn, and ifdflip --full's ratio to tiffcp -B is
# given both as the ratio of the medians and as the median of the turns'
# ratios: on a shared machine whose speed drifts, the second holds better.
# ifdflip --full's run is the whole conversion of a copy of the file (the
# walk, the re-encoding appended past the end, the journal, the zeroed old
# places and the syncs); the file's growth and the level each codec's
# ladder of levels ended on follow. Deflate is also timed decoding alone,
# for the two libraries. Last, the ladder's worst case: an elevation
# model on which no cheaper level keeps up, beside the codecs at the usual
# level alone.
#
# The image is a smooth field with noise (a scan or a sensor's image, not a
# pattern that compresses to nothing), in strips of 8 rows as tiffcp -r 8
# writes them.
#
#   bench/codecs.sh [MIB] [RUNS]     (default 256 MiB, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-256}
runs=${2:-3}

if ! command -v tiffcp >/dev/null || [ ! -x /usr/bin/time ] || ! /usr/bin/python3 -c 'import tifffile' 2>/dev/null ||
   [ ! -e /usr/include/libdeflate.h ] || [ ! -e /usr/include/zlib.h ] || [ ! -e /usr/include/zstd.h ]; then
  apt-get update -q && apt-get install -y -q libtiff-tools time python3-tifffile libdeflate-dev zlib1g-dev libzstd-dev
fi
for library in libdeflate zlib; do
  cmake -S . -B "build-bench-$library" -DCMAKE_BUILD_TYPE=Release -DIFD_BUILD_TESTS=OFF \
    -DIFD_DEFLATE_LIBRARY="$library" -DIFD_WITH_DEFLATE=ON -DIFD_WITH_ZSTD=ON >/dev/null
  cmake --build "build-bench-$library" -j2 --target codec_pieces ifdflip >/dev/null
done
ours=build-bench-libdeflate/reverse/codec/codec_pieces
ours_zlib=build-bench-zlib/reverse/codec/codec_pieces
ifdflip=build-bench-libdeflate/bin/ifdflip
out=bench/out
mkdir -p "$out"

# The image, uncompressed, then compressed by libtiff; and each file's list
# of strips for codec_pieces (not timed).
plain=$out/codec-image-$mib.tif
[ -s "$plain" ] || /usr/bin/python3 - "$plain" "$mib" <<'PY'
import sys
import numpy as np
import tifffile
path, mib = sys.argv[1], int(sys.argv[2])
width = 8192
height = mib * 1024 * 1024 // (2 * width)
rng = np.random.default_rng(25)
y = np.arange(height, dtype=np.float32)[:, None]
x = np.arange(width, dtype=np.float32)[None, :]
field = 20000 + 12000 * np.sin(x / 700.0) * np.cos(y / 900.0) + 3 * x / 8
image = (field + rng.normal(0, 40, (height, width))).clip(0, 65535).astype(np.uint16)
tifffile.imwrite(path, image, photometric="minisblack")
PY
# list_strips FILE: FILE.list, a line "offset length rows" for each strip.
list_strips() {
  /usr/bin/python3 - "$1" >"$1.list" <<'PY'
import sys
import tifffile
with tifffile.TiffFile(sys.argv[1]) as tif:
    page = tif.pages[0]
    rps = page.rowsperstrip
    for i, (offset, count) in enumerate(zip(page.dataoffsets, page.databytecounts)):
        print(offset, count, min(rps, page.imagelength - i * rps))
PY
}
declare -A file
for codec in zip lzw zstd; do
  file[$codec]=$out/codec-image-$mib-$codec.tif
  [ -s "${file[$codec]}" ] || tiffcp -c "$codec:2" -r 8 "$plain" "${file[$codec]}"
  list_strips "${file[$codec]}"
done
geometry() {  # compression code: the rest of codec_pieces's arguments
  echo "$1 2 8192 1 16 1 1 II"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# measure LABEL COMMAND [PREPARE]: median CPU time and the largest peak
# memory of the runs; PREPARE runs untimed before each.
declare -A cpu peak
measure() {
  local label=$1 cmd=$2 prepare=${3:-true} times=() most=0
  for ((i = 0; i < runs; i++)); do
    bash -c "$prepare"
    /usr/bin/time -o "$out/time.txt" -f '%U %S %M' bash -c "$cmd" >/dev/null 2>&1 || { echo "failed: $cmd"; exit 1; }
    read -r u s m <"$out/time.txt"
    times+=("$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')")
    ((m > most)) && most=$m
  done
  cpu[$label]=$(printf '%s\n' "${times[@]}" | median)
  peak[$label]=$most
  printf '%-44s cpu %7.3fs  peak %7.1f MiB\n' "$label" "${cpu[$label]}" "$(awk -v m="$most" 'BEGIN { print m / 1024 }')"
}
# together LABEL COMMAND PREPARE [LABEL COMMAND PREPARE ...]: as measure,
# for several commands whose runs take turns (the first of each, then the
# second of each, ...), so that a machine slowing down or speeding up
# during the measurement weighs on each the same; the CPU times of each
# turn are kept in turn[LABEL] for pair_ratio.
declare -A turn
together() {
  local args=("$@") i k label cmd prepare each
  declare -A spent largest
  for ((k = 0; k < ${#args[@]}; k += 3)); do spent[${args[k]}]=""; largest[${args[k]}]=0; done
  for ((i = 0; i < runs; i++)); do
    for ((k = 0; k < ${#args[@]}; k += 3)); do
      label=${args[k]} cmd=${args[k + 1]} prepare=${args[k + 2]}
      bash -c "$prepare"
      /usr/bin/time -o "$out/time.txt" -f '%U %S %M' bash -c "$cmd" >/dev/null 2>&1 || { echo "failed: $cmd"; exit 1; }
      read -r u s m <"$out/time.txt"
      spent[$label]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') "
      ((m > largest[$label])) && largest[$label]=$m
    done
  done
  for ((k = 0; k < ${#args[@]}; k += 3)); do
    label=${args[k]}
    turn[$label]=${spent[$label]}
    read -ra each <<<"${spent[$label]}"
    cpu[$label]=$(printf '%s\n' "${each[@]}" | median)
    peak[$label]=${largest[$label]}
    printf '%-44s cpu %7.3fs  peak %7.1f MiB  (runs: %s)\n' "$label" "${cpu[$label]}" \
      "$(awk -v m="${largest[$label]}" 'BEGIN { print m / 1024 }')" "${spent[$label]% }"
  done
}
# pair_ratio A B: the median of A's CPU time over B's in the same turn.
pair_ratio() {
  local a b i
  read -ra a <<<"${turn[$1]}"
  read -ra b <<<"${turn[$2]}"
  for ((i = 0; i < ${#a[@]}; i++)); do awk -v a="${a[i]}" -v b="${b[i]}" 'BEGIN { print (b > 0 ? a / b : 0) }'; done |
    median | awk -v la="$1" -v lb="$2" '{ printf "  %s / %s, turn by turn: CPU %.2f (median)\n", la, lb, $1 }'
}
ratio() {  # A B: A's CPU time and peak memory over B's
  awk -v a="${cpu[$1]}" -v b="${cpu[$2]}" -v ma="${peak[$1]}" -v mb="${peak[$2]}" -v la="$1" -v lb="$2" 'BEGIN {
    printf "  %s / %s: CPU %.2f, peak memory %.2f\n", la, lb, (b > 0 ? a / b : 0), (mb > 0 ? ma / mb : 0) }'
}
# growth FILE GEOMETRY...: the re-encoded strips' bytes against the
# original strips', and where the ladder of levels ended.
growth() {
  local f=$1
  shift
  "$ours" convert "$f" "$f.list" /dev/null "$@" 2>"$out/ladder.txt" |
    awk -v list="$f.list" 'BEGIN { while ((getline line < list) > 0) { split(line, p, " "); before += p[2] } }
      { after += $1 } END { printf "  re-encoded strips: %d bytes for %d (%+.2f%%)\n", after, before, 100 * (after - before) / before }'
  if [ -s "$out/ladder.txt" ]; then sed 's/^/  /' "$out/ladder.txt"; fi
}

echo "A $mib MiB image of 16-bit samples with predictor 2, strips of 8 rows; medians of $runs runs;" \
     "load: $(cut -d' ' -f1-3 /proc/loadavg)"
# versus NAME CODE KEY: ours (libdeflate build) and tiffcp -B on the file of KEY.
versus() {
  local name=$1 code=$2 f=${file[$3]}
  echo "$name ($(stat -c %s "$f") bytes):"
  together "ours: decode, convert, encode ($name)" "$ours convert $f $f.list /dev/null $(geometry "$code")" true \
    "tiffcp -B ($name)" "tiffcp -B $f $out/copy.tif" true \
    "ifdflip --full ($name)" "$ifdflip --full $out/flip.tif" "cp $f $out/flip.tif && sync"
  ratio "ours: decode, convert, encode ($name)" "tiffcp -B ($name)"
  ratio "ifdflip --full ($name)" "tiffcp -B ($name)"
  pair_ratio "ifdflip --full ($name)" "tiffcp -B ($name)"
  # shellcheck disable=SC2046 # the geometry is words
  growth "$f" $(geometry "$code")
  echo "  tiffcp -B's file: $(stat -c %s "$out/copy.tif") bytes"
  awk -v a="$(stat -c %s "$out/flip.tif")" -v b="$(stat -c %s "$f")" \
    'BEGIN { printf "  ifdflip --full'"'"'s file: %d bytes, grown by %d (%+.1f%%)\n", a, a - b, 100 * (a - b) / b }'
}

versus Deflate 8 zip
f=${file[zip]}
measure "ours, zlib: decode, convert, encode" "$ours_zlib convert $f $f.list /dev/null $(geometry 8)"
ratio "ours, zlib: decode, convert, encode" "tiffcp -B (Deflate)"
measure "ours, libdeflate: decode only" "$ours raw $f $f.list /dev/null $(geometry 8)"
measure "ours, zlib: decode only" "$ours_zlib raw $f $f.list /dev/null $(geometry 8)"
ratio "ours, libdeflate: decode only" "ours, zlib: decode only"
versus LZW 5 lzw
versus ZSTD 50000 zstd

# The ladder's worst case: an elevation model of 32-bit floating point with
# predictor 3 (a quarter of the size), on which Deflate's cheaper levels
# never make a stream as short as the old one, so that every piece ends at
# the usual level and the cheaper rung is only tried now and then; beside
# the same codecs encoding every piece at the usual level, as before the
# ladder.
dem=$out/codec-dem-$mib.tif
[ -s "$dem" ] || /usr/bin/python3 - "$dem" "$mib" <<'PY'
import sys
import numpy as np
import tifffile
path, mib = sys.argv[1], int(sys.argv[2])
width = 4096
height = max(8, mib * 1024 * 1024 // (4 * 4 * width))
rng = np.random.default_rng(25)
y = np.arange(height, dtype=np.float32)[:, None]
x = np.arange(width, dtype=np.float32)[None, :]
dem = np.zeros((height, width), np.float32)
for octave in range(7):
    f = 2.0 ** octave
    dem += (800 / f) * np.sin(x * f / 300 + rng.uniform(0, 6)) * np.cos(y * f / 250 + rng.uniform(0, 6))
dem += rng.normal(0, 0.05, dem.shape).astype(np.float32)
tifffile.imwrite(path, dem, photometric="minisblack")
PY
for codec in zip zstd; do
  file[dem-$codec]=$out/codec-dem-$mib-$codec.tif
  f=${file[dem-$codec]}
  [ -s "$f" ] || tiffcp -c "$codec:3" -r 8 "$dem" "$f"
  list_strips "$f"
  code=8
  name=Deflate
  if [ "$codec" = zstd ]; then code=50000; name=ZSTD; fi
  g="$code 3 4096 1 32 3 1 II"
  echo "Elevation model, $name ($(stat -c %s "$f") bytes):"
  measure "ours: on the ladder ($name, elevations)" "$ours convert $f $f.list /dev/null $g"
  measure "ours: at the usual level ($name, elevations)" "$ours convert-usual $f $f.list /dev/null $g"
  ratio "ours: on the ladder ($name, elevations)" "ours: at the usual level ($name, elevations)"
  # shellcheck disable=SC2086 # the geometry is words
  growth "$f" $g
done
rm -f "$out/copy.tif" "$out/flip.tif" "$out/ladder.txt"

#!/bin/sh
# without_libraries.sh SOURCE_DIR CMAKE
#
# Builds the codecs with every optional library left out (IFD_WITH_DEFLATE,
# IFD_WITH_ZSTD and IFD_WITH_LZMA OFF) in a scratch folder: the build
# needs none of them, links none of them, keeps LZW and PackBits, and says
# "not built in" for the others, also when asked to decode one.
set -u
source=$1 cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cmake" -S "$source" -B "$work/build" -DIFD_BUILD_TESTS=OFF -DIFD_WITH_DEFLATE=OFF -DIFD_WITH_ZSTD=OFF \
  -DIFD_WITH_LZMA=OFF >"$work/log" 2>&1 || { cat "$work/log"; fail "configuring without the libraries"; }
"$cmake" --build "$work/build" -j2 --target codec_pieces >"$work/log" 2>&1 || { cat "$work/log"; fail "building without the libraries"; }
tool=$work/build/reverse/codec/codec_pieces

"$tool" built-in >"$work/built-in" || fail "codec_pieces built-in failed"
cat "$work/built-in"
cat >"$work/expected" <<'LIST'
5 LZW: built in
8 Deflate: not built in
32946 Deflate: not built in
32773 PackBits: built in
34925 LZMA: not built in
50000 ZSTD: not built in
LIST
cmp -s "$work/built-in" "$work/expected" || fail "another list of codecs built in"

# A Deflate piece: refused with the status's words.
printf 'x' >"$work/piece"
echo "0 1 1" >"$work/list"
if "$tool" raw "$work/piece" "$work/list" "$work/out" 8 1 1 1 8 1 1 II 2>"$work/error" >/dev/null; then
  fail "a Deflate piece decoded without Deflate"
fi
grep -qx 'piece 0: compression 8: not built in' "$work/error" || { cat "$work/error"; fail "no \"not built in\" line"; }

# Only the C and C++ runtime is linked.
if command -v readelf >/dev/null; then
  needed=$(readelf -d "$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  echo "linked: $needed"
  for library in $needed; do
    case $library in
      libc.so.* | libm.so.* | libstdc++.so.* | libgcc_s.so.* | ld-linux*) ;;
      *) fail "linked with $library" ;;
    esac
  done
fi
echo "built without the libraries: LZW and PackBits only, the others not built in"

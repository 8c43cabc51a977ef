#!/bin/sh
# Installs the two programs into a scratch root and runs them from there.
#
#   check_installed.sh install|deb CMAKE CPACK BUILD_DIR SOURCE_DIR VERSION PROBE FLIP
#
# install: cmake --install --strip of the build tree into ROOT/usr.
# deb:     cpack builds the Debian package, with a maintainer given for this
#          run only, whose control fields, copyright file, changelog and
#          file list are checked, and which cpack refuses to build without
#          a maintainer (and which gets the maintainer from the setting
#          IFD_PACKAGE_MAINTAINER), and whose Depends names the package of
#          every shared library the programs load; dpkg -x unpacks it into ROOT (exit 77,
#          skipped, when dpkg-deb is not installed).
# Then, for both: exactly the programs and their manual pages (and the
# package's documents) are there, the pages are the ones in docs/, the
# programs are stripped of symbols and of the compiler's notes, and they
# print what the programs of the build tree (PROBE, FLIP) print, with the
# exit statuses they document.
set -u
mode=$1 cmake=$2 cpack=$3 build=$4 source=$5 version=$6 probe_ref=$7 flip_ref=$8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

expected_files="./usr/bin/ifdflip
./usr/bin/ifdprobe
./usr/share/bash-completion/completions/ifdflip
./usr/share/bash-completion/completions/ifdprobe
./usr/share/man/man1/ifdflip.1.gz
./usr/share/man/man1/ifdprobe.1.gz
./usr/share/tiff-structure-tools/ifdprobe-report.schema.json"

package_docs="./usr/share/doc/tiff-structure-tools/changelog.gz
./usr/share/doc/tiff-structure-tools/copyright"
maintainer="Test Packager <packager@example.org>"
# cpack writes the package through libarchive, which cannot name a file
# whose path holds a character outside ASCII under the C locale ("Can't
# lstat"): it runs under C.UTF-8, whatever locale the test has.
run_cpack() { LC_ALL=C.UTF-8 "$cpack" "$@"; }

case $mode in
  install)
    "$cmake" --install "$build" --strip --prefix "$work/root/usr" >"$work/log" 2>&1 || { cat "$work/log"; die "cmake --install failed"; }
    ;;
  deb)
    command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed: package test skipped"; exit 77; }
    # No maintainer, no package: nothing is made up in its place.
    if run_cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/none" -D CPACK_PACKAGE_CONTACT= >"$work/log" 2>&1; then
      fail "cpack built a package without a maintainer"
    fi
    grep -q IFD_PACKAGE_MAINTAINER "$work/log" || { cat "$work/log"; fail "cpack does not say how to set the maintainer"; }
    # The setting that README tells packagers to use reaches cpack.
    "$cmake" -S "$source" -B "$work/configured" -DIFD_BUILD_TESTS=OFF -DIFD_PACKAGE_MAINTAINER="$maintainer" >"$work/log" 2>&1 ||
      { cat "$work/log"; die "configuring with IFD_PACKAGE_MAINTAINER failed"; }
    grep -qF "set(CPACK_PACKAGE_CONTACT \"$maintainer\")" "$work/configured/CPackConfig.cmake" ||
      fail "IFD_PACKAGE_MAINTAINER does not reach cpack"
    run_cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" -D CPACK_PACKAGE_CONTACT="$maintainer" >"$work/log" 2>&1 || { cat "$work/log"; die "cpack failed"; }
    set -- "$work"/pkg/*.deb
    [ $# -eq 1 ] && [ -f "$1" ] || die "expected one package, found: $*"
    deb=$1
    arch=$(dpkg --print-architecture)
    [ "$(basename "$deb")" = "tiff-structure-tools_${version}_$arch.deb" ] || fail "package file name $(basename "$deb")"
    [ "$(dpkg-deb -f "$deb" Package)" = tiff-structure-tools ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libc6 libstdc++6; do
      case ", $depends" in
        *", $library"*) ;;
        *) fail "Depends lacks $library: $depends" ;;
      esac
    done
    # Every shared library the programs load comes from a package that
    # Depends names (dpkg-shlibdeps finds them; the fixed list where it is
    # missing must name the same).
    for program in ifdprobe ifdflip; do
      dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/bin/$program" >"$work/$program.bin"
      for library in $(readelf -d "$work/$program.bin" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        owner=$(dpkg -S "*/$library" 2>/dev/null | grep "^[^:]*:$arch: " | head -n 1 | cut -d: -f1)
        [ -n "$owner" ] || { fail "no package holds $library, which $program needs"; continue; }
        case "$depends," in
          "$owner "* | "$owner,"* | *", $owner "* | *", $owner,"*) ;;
          *) fail "$program needs $library of $owner, which Depends lacks: $depends" ;;
        esac
      done
    done
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
    dpkg-deb -f "$deb" Description | grep -q ifdflip || fail "Description does not name ifdflip"
    # Regular files only, owned by root.
    listing=$(dpkg-deb -c "$deb")
    expected_files=$(printf '%s\n%s\n' "$expected_files" "$package_docs" | sort)
    files=$(printf '%s\n' "$listing" | awk '$1 !~ /^d/ { print $6 }' | sort)
    [ "$files" = "$expected_files" ] || fail "files in the package:
$files"
    owners=$(printf '%s\n' "$listing" | awk '{ print $2 }' | sort -u)
    [ "$owners" = root/root ] || fail "owners in the package: $owners"
    dpkg -x "$deb" "$work/root" || die "dpkg -x failed"
    ;;
  *) die "unknown mode $mode" ;;
esac

files=$(cd "$work/root" && find . -type f -o -type l | sort)
[ "$files" = "$expected_files" ] || fail "files installed:
$files"
if [ "$mode" = deb ]; then
  docs=$work/root/usr/share/doc/tiff-structure-tools
  # The changelog's last entry is this version's, signed by the maintainer.
  gzip -dc "$docs/changelog.gz" >"$work/changelog" || fail "changelog.gz is not gzip"
  head -n 1 "$work/changelog" | grep -q "^tiff-structure-tools ($version) " || fail "changelog starts: $(head -n 1 "$work/changelog")"
  grep -q "^ -- $maintainer  " "$work/changelog" || fail "changelog is not signed by $maintainer"
  # The copyright file carries the licence of LICENSE, word for word.
  head -n 1 "$docs/copyright" | grep -q '^Format: ' || fail "copyright is not in the machine-readable format"
  grep -q '^License: Expat$' "$docs/copyright" || fail "copyright names no Expat (MIT) licence"
  words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
  license_words=$(sed '1,/^Copyright/d' "$source/LICENSE" | words)
  copyright_words=$(sed '1,/^License: Expat$/d; s/^ \.$//; s/^ //' "$docs/copyright" | words)
  [ "$license_words" = "$copyright_words" ] || fail "copyright's licence text differs from LICENSE"
fi
# Stripped: no symbol table, and none of the compiler's notes.
if command -v readelf >/dev/null; then
  for program in ifdprobe ifdflip; do
    sections=$(readelf -S -W "$work/root/usr/bin/$program")
    case $sections in
      *" .symtab "* | *" .comment "*) fail "$program is not stripped of .symtab and .comment" ;;
    esac
  done
fi
for page in ifdprobe.1 ifdflip.1; do
  gzip -dc "$work/root/usr/share/man/man1/$page.gz" | cmp -s - "$source/docs/$page" || fail "installed $page differs from docs/$page"
done
cmp -s "$work/root/usr/share/tiff-structure-tools/ifdprobe-report.schema.json" "$source/docs/ifdprobe-report.schema.json" ||
  fail "the installed schema differs from docs/ifdprobe-report.schema.json"
# The completion offers exactly the long options that each installed
# program's --help lists, and --to's two orders.
complete_words() {  # PROGRAM WORD... : what bash completes for the last word
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "_$1"; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$work/root/usr/share/bash-completion/completions/$1" "$@" | sort
}
for program in ifdprobe ifdflip; do
  listed=$("$work/root/usr/bin/$program" --help | grep -o -- '^ *\(-[A-Za-z], \)\{0,1\}--[a-z]*' | grep -o -- '--[a-z]*' | sort)
  offered=$(complete_words "$program" -)
  [ -n "$listed" ] && [ "$offered" = "$listed" ] || fail "$program's completion offers
$offered
where --help lists
$listed"
done
[ "$(complete_words ifdflip --to "")" = "big
little" ] || fail "ifdflip's completion of --to: $(complete_words ifdflip --to "")"
if command -v man >/dev/null; then
  found=$(man -M "$work/root/usr/share/man" -w ifdflip 2>/dev/null)
  [ "$found" = "$work/root/usr/share/man/man1/ifdflip.1.gz" ] || fail "man does not find the installed ifdflip page: $found"
fi

# run NAME EXPECTED_STATUS PROGRAM ARGS... : runs in $work/run, output to $work/NAME
run() {
  name=$1 want=$2
  shift 2
  (cd "$work/run" && "$@") >"$work/$name" 2>&1
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit status $got, expected $want"
}
bin=$work/root/usr/bin
mkdir -p "$work/run" "$work/ref"
cp "$source/examples/x.tif" "$source/examples/gradient.tif" "$work/run/"
cp "$source/examples/x.tif" "$work/ref/"
# Writable copies, whatever the mode of the source tree's files.
chmod u+w "$work/run/x.tif" "$work/run/gradient.tif" "$work/ref/x.tif"

run probe-gradient 0 "$bin/ifdprobe" gradient.tif
run probe-gradient-ref 0 "$probe_ref" gradient.tif
cmp -s "$work/probe-gradient" "$work/probe-gradient-ref" || fail "installed ifdprobe prints other lines for gradient.tif"
run probe-x 1 "$bin/ifdprobe" x.tif
run probe-x-ref 1 "$probe_ref" x.tif
cmp -s "$work/probe-x" "$work/probe-x-ref" || fail "installed ifdprobe prints other lines for x.tif"
run probe-usage 2 "$bin/ifdprobe"
[ "$(cat "$work/probe-usage")" = "usage: ifdprobe  filename" ] || fail "ifdprobe usage line: $(cat "$work/probe-usage")"
run probe-missing 2 "$bin/ifdprobe" missing.tif

cp "$work/run/x.tif" "$work/run/copy.tif"
cp "$work/ref/x.tif" "$work/ref/copy.tif"
run flip 0 "$bin/ifdflip" copy.tif
(cd "$work/ref" && "$flip_ref" copy.tif) >"$work/flip-ref" 2>&1
cmp -s "$work/flip" "$work/flip-ref" || fail "installed ifdflip prints other lines for x.tif"
[ "$(head -c 4 "$work/run/copy.tif" | od -An -tx1 | tr -d ' ')" = 4d4d002a ] || fail "x.tif not converted to big-endian"
cmp -s "$work/run/copy.tif" "$work/ref/copy.tif" || fail "installed ifdflip converts x.tif to other bytes"
run flip-back 0 "$bin/ifdflip" copy.tif
cmp -s "$work/run/copy.tif" "$work/run/x.tif" || fail "converting twice does not give x.tif back"
run flip-usage 2 "$bin/ifdflip"
[ "$(cat "$work/flip-usage")" = "usage: filename" ] || fail "ifdflip usage line: $(cat "$work/flip-usage")"

[ "$failures" -eq 0 ] || exit 1
echo "$mode: both programs and both manual pages in place and working"

#!/bin/sh
# Builds the Debian package and runs lintian on it: no error, no warning and
# no informational tag (where the missing hardening and unneeded sections
# show) may be reported. Pedantic tags are shown but allowed.
#
#   lintian_clean.sh CPACK BUILD_DIR RELEASE_BUILD
#
# Exits 77 (skipped) where lintian is not installed (.ci/run installs it),
# and for a build that is not fit for release (RELEASE_BUILD OFF: sanitizer
# and fuzzing builds, IFD_HARDEN=OFF, a Debug build), whose programs lack
# the hardening on purpose.
set -u
cpack=$1 build=$2 release=$3
case $release in
  ON | on | TRUE | true | 1) ;;
  *) echo "not a release build (no hardening, or not optimized): skipped"; exit 77 ;;
esac
command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }

# Under C.UTF-8, whatever the test's locale: under the C locale cpack
# (through libarchive) cannot name a file whose path holds a letter outside
# ASCII.
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# lintian unpacks the package under $TMPDIR and cannot open what it has
# unpacked when that path holds a letter outside ASCII (it encodes the path
# twice): its work goes into a folder of its own under /tmp then.
pool=${TMPDIR:-/tmp}
if printf '%s' "$pool" | LC_ALL=C grep -q '[^ -~]'; then
  pool=$(mktemp -d /tmp/lintian.XXXXXX) || { echo "FAIL: no folder for lintian under /tmp"; exit 1; }
  trap 'rm -rf "$work" "$pool"' EXIT
fi
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" \
  -D CPACK_PACKAGE_CONTACT="Test Packager <packager@example.org>" >"$work/log" 2>&1 || { cat "$work/log"; echo "FAIL: cpack failed"; exit 1; }
set -- "$work"/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: expected one package, found: $*"; exit 1; }

# lintian warns on standard error when it runs as root; its tags go to
# standard output.
TMPDIR=$pool lintian --display-info --pedantic --fail-on error,warning,info "$1" >"$work/tags" 2>"$work/errors"
status=$?
cat "$work/tags"
if [ $status -ne 0 ] || grep -q '^[EWI]: ' "$work/tags"; then
  grep -v 'running with root privileges' "$work/errors"
  echo "FAIL: lintian reports the tags above (exit status $status)"
  exit 1
fi
echo "lintian: no error, warning or informational tag for $(basename "$1")"

#!/bin/sh
# first_command_without_gtest.sh SOURCE_DIR REFERENCE_IFDPROBE
#
# Runs README's first set-up command, as written, on a copy of the
# repository on a machine where GoogleTest is missing: it must configure
# without the tests, saying so in one line, build ifdprobe alone into
# build/bin/, and show the sample as the reference program does.
#
# GoogleTest is hidden by empty file systems mounted over its headers and
# its CMake files in a private mount namespace (unshare -m as root, or
# unshare -r -m in a user namespace). Where neither is allowed, CMake alone
# is told not to find it (CMAKE_DISABLE_FIND_PACKAGE_GTest, through a
# toolchain file named by the environment), which tests the same branch of
# the build but not the hiding; the log says which was used. Exit 77
# (skipped) only if unshare is missing and CMake cannot be reached either.
set -u
source=$1 reference=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

command=$(sh "$source/tests/readme/set_up_command.sh" "$source/README.md" 1) || fail "README.md has no first set-up command"
echo "first set-up command: $command"

# The repository as a fresh checkout has it: no build folders, and its
# owner may write in it even where the source tree it comes from is
# read-only (the command makes build/ beside the sources).
mkdir "$work/repo"
tar -C "$source" --exclude='./build*' --exclude=./.git --exclude=./fuzz/findings --exclude=./bench/out -cf - . |
  tar -C "$work/repo" -xf - || fail "copying the repository"
chmod -R u+w "$work/repo" || fail "making the copy writable"

# What hides GoogleTest: its headers and its CMake package files, wherever
# this machine has them.
hidden=
for dir in /usr/include/gtest /usr/include/gmock /usr/local/include/gtest /usr/local/include/gmock \
           /usr/lib/cmake/GTest /usr/lib/*/cmake/GTest /usr/local/lib/cmake/GTest /usr/local/lib/*/cmake/GTest; do
  [ -d "$dir" ] && hidden="$hidden $dir"
done

cat >"$work/hide_and_run.sh" <<'SCRIPT'
# In a private mount namespace: hide, check that it is hidden, run.
cd "$1" || exit 90
command=$2
shift 2
for dir in "$@"; do
  mount -t tmpfs -o size=64k,mode=0755 none "$dir" || exit 91
done
[ ! -e /usr/include/gtest/gtest.h ] && [ ! -e /usr/local/include/gtest/gtest.h ] || exit 92
sh -c "$command"
SCRIPT

method=
if command -v unshare >/dev/null; then
  for flags in "-m --propagation private" "-r -m --propagation private"; do
    # shellcheck disable=SC2086 # the flags are words
    if unshare $flags sh -c 'mount -t tmpfs none "$1"' sh "$work" 2>/dev/null; then
      method="private mount namespace (unshare $flags)"
      # shellcheck disable=SC2086
      (unshare $flags sh "$work/hide_and_run.sh" "$work/repo" "$command" $hidden) >"$work/log" 2>&1
      status=$?
      break
    fi
  done
fi
if [ -z "$method" ]; then
  command -v cmake >/dev/null || { echo "no unshare and no cmake: skipped"; exit 77; }
  method="CMake told not to find GoogleTest (no mount namespace allowed here)"
  echo 'set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON CACHE BOOL "")' >"$work/no_gtest.cmake"
  (cd "$work/repo" && CMAKE_TOOLCHAIN_FILE="$work/no_gtest.cmake" sh -c "$command") >"$work/log" 2>&1
  status=$?
fi
echo "GoogleTest hidden by: $method"

[ "$status" -eq 0 ] || { cat "$work/log"; fail "the first set-up command failed with exit status $status"; }
notes=$(grep -c 'GoogleTest' "$work/log")
[ "$notes" -eq 1 ] || { cat "$work/log"; fail "GoogleTest is mentioned on $notes lines, not one"; }
grep -q 'GoogleTest not found: configuring without the tests' "$work/log" || { cat "$work/log"; fail "no line says the tests are left out"; }

# It ends with what ifdprobe shows for the sample.
(cd "$work/repo" && "$reference" examples/gradient.tif) >"$work/expected"
lines=$(wc -l <"$work/expected")
tail -n "$lines" "$work/log" | cmp -s - "$work/expected" || { cat "$work/log"; fail "the output does not end with ifdprobe's lines for the sample"; }

# Only what it runs was built.
[ -x "$work/repo/build/bin/ifdprobe" ] || fail "no build/bin/ifdprobe"
[ ! -e "$work/repo/build/bin/ifdflip" ] || fail "ifdflip was built too"
built_tests=$(find "$work/repo/build" -type f -name '*_tests' | head -n 3)
[ -z "$built_tests" ] || fail "test programs were built: $built_tests"
[ ! -e "$work/repo/build/tests" ] || fail "the tests were configured"
echo "configured without the tests, built ifdprobe alone, and showed the sample"

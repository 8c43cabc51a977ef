#!/bin/sh
# lint_manual_pages.sh groff|mandoc PAGE...
# Fails when the linter reports anything for a page; exits 77 (skipped) when
# the linter is not installed.
linter=$1
shift
command -v "$linter" >/dev/null || { echo "$linter is not installed"; exit 77; }
status=0
for page in "$@"; do
  case $linter in
    groff) report=$(groff -ww -man -Tutf8 -z "$page" 2>&1) ;;
    mandoc) report=$(mandoc -Tlint -Wstyle "$page" 2>&1) ;;
    *) echo "unknown linter $linter"; exit 2 ;;
  esac
  if [ -n "$report" ]; then
    echo "$page:"
    echo "$report"
    status=1
  fi
done
exit $status

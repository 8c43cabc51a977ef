#!/bin/sh
# set_up_command.sh README N
# Prints the Nth set-up command of README: the line inside the Nth ```sh
# block of its "## Set-up" section. .ci/run and the tests run the commands
# exactly as README shows them.
sed -n '/^## Set-up$/,/^## /p' "$1" | awk -v n="$2" '
  /^```sh$/ { if (++block == n) { getline; print; found = 1; exit } }
  END { exit found ? 0 : 1 }'

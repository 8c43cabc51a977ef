#!/bin/sh
# Fails unless the seed folder holds exactly what the seed generator writes:
# the same file names, each with the same bytes.
#
#   seeds_match_generator.sh MAKE_SEEDS SEED_FOLDER
set -eu
generator=$1
seeds=$2
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$generator" "$fresh"
if ! diff -r "$seeds" "$fresh"; then
  echo "$seeds is not what the generator writes; after changing fuzz/make_seeds.cpp," \
       "regenerate it with: rm -r fuzz/seeds && $generator fuzz/seeds" >&2
  exit 1
fi

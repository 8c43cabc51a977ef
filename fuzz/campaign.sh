#!/usr/bin/env bash
# Runs a fuzzing campaign on one or both targets and reports executions,
# executions per second, coverage and findings. Both targets start from the
# seeds and the inputs that once failed (ifdflip_faults is ifdflip's target
# with writes failing where the input chooses). New interesting inputs go to
# fuzz/findings/<target> (not committed); crashes, timeouts and inputs over
# the memory limit to fuzz/findings/<target>/{crash,timeout,oom}-*. The
# limits come from fuzz/bounds.sh. With "both" the targets run one after the
# other, each for SECONDS.
#
#   fuzz/campaign.sh SECONDS [ifdprobe|ifdflip|ifdflip_faults|both]
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/bounds.sh
seconds=${1:?seconds}
which=${2:-both}

command -v clang++ >/dev/null || { apt-get update -q && apt-get install -y -q clang libclang-rt-dev; }
CXX=clang++ cmake -S . -B build-fuzz -DIFD_FUZZ=ON -DIFD_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j2 >/dev/null

run_one() {
  local target=$1 work=fuzz/findings/$1
  mkdir -p "$work/corpus"
  cp -n fuzz/seeds/* fuzz/regressions/* "$work/corpus/" 2>/dev/null || true
  build-fuzz/fuzz/"$target"_fuzz -max_total_time="$seconds" "${fuzz_limits[@]}" \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$work/log.txt" 2>&1 || true
  local last execs cov findings
  last=$(grep -E '^#[0-9]+' "$work/log.txt" | tail -n 1)
  execs=$(grep -E '^stat::number_of_executed_units' "$work/log.txt" | awk '{print $2}')
  cov=$(awk '{for (i = 1; i <= NF; i++) if ($i == "cov:") print $(i + 1)}' <<<"$last")
  findings=$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
  echo "$target: ${seconds}s, executions ${execs:-?} ($(( ${execs:-0} / seconds ))/s), coverage ${cov:-?} edges," \
    "corpus $(ls "$work/corpus" | wc -l) inputs, peak $(grep -E '^stat::peak_rss_mb' "$work/log.txt" | awk '{print $2}') MiB," \
    "findings $findings (limits: ${fuzz_limits[*]})"
}

case $which in
  both) run_one ifdprobe; run_one ifdflip ;;
  ifdprobe | ifdflip | ifdflip_faults) run_one "$which" ;;
  *) echo "usage: fuzz/campaign.sh SECONDS [ifdprobe|ifdflip|ifdflip_faults|both]" >&2; exit 2 ;;
esac

# Limits for every run of the fuzz targets (sourced by fuzz/campaign.sh and
# .ci/run), from the bounds both programs keep on an input of N bytes: CPU
# time at most 1 s + 1 us x N, peak memory at most 64 MiB + 2 bytes x N.
fuzz_max_len=8192
# Each target runs its program up to six times on an input: ifdprobe in
# its default mode, with --full (the walk of --map, which draws the page
# and what --validate and --validate --json print), then the default again
# (three), ifdflip to
# convert and convert back in each mode (four), and with faults three times
# in each mode: the run that meets the fault, the one that settles the file,
# the one that converts it back. Checking ifdprobe's texts costs a small
# part of a run, within what rounding up leaves.
fuzz_runs_per_input=6
# The bound is for the programs as built for use. The fuzz build (both
# sanitizers and coverage) does the same work about 8 times slower
# (measured on a campaign's corpus of 256 inputs: 5.9 s of CPU time against
# 0.7 s), and -timeout counts wall-clock time on a machine others share; the
# time allowed is the bound times 10. Seconds, rounded up:
# 6 x (1 s + 8,192 us) x 10 allows 61.
fuzz_slowdown=10
fuzz_timeout=$(( (fuzz_runs_per_input * (1000000 + fuzz_max_len) * fuzz_slowdown + 999999) / 1000000 ))
# What one run of a program may take, in MiB, rounded up: 65.
fuzz_program_mb=$(( 64 + (2 * fuzz_max_len + 1048575) / 1048576 ))
# libFuzzer and AddressSanitizer take memory of their own: about 52 MiB
# with the programs doing nothing, AddressSanitizer's quarantine of freed
# memory held at 16 MiB; 64 MiB is allowed for them.
fuzz_runtime_mb=64
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16"
# A single allocation above the program's own bound fails at once.
fuzz_limits=(-max_len="$fuzz_max_len" -timeout="$fuzz_timeout"
             -rss_limit_mb=$((fuzz_program_mb + fuzz_runtime_mb)) -malloc_limit_mb="$fuzz_program_mb")

#!/usr/bin/env bash
# Fuzzing: the libFuzzer targets of fuzz/, built with clang under
# AddressSanitizer + UndefinedBehaviorSanitizer, each run for a bounded time
# from the committed seed corpus. Any finding (crash, leak, failed property,
# timeout) fails the stage; its input is kept in $build/fuzz-findings.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

scripts/install-packages clang libclang-rt-14-dev libxml2-dev pkg-config cmake

build="$root/${ORDEL_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${ORDEL_FUZZ_SECONDS:-60}"
targets=(c14n_string digest parser differential signature sigcli_report)

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORDEL_SANITIZE=ON -DORDEL_BUILD_FUZZERS=ON \
  -DORDEL_BUILD_TESTS=OFF -DORDEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

findings="$build/fuzz-findings"
mkdir -p "$findings"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
for t in "${targets[@]}"; do
  # New inputs go to a scratch folder; the committed seeds stay as they are.
  work=$(mktemp -d)
  echo "== fuzz_$t for ${seconds}s"
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/$t-" \
       "$work" "$root/fuzz/corpus/$t" </dev/null >"$build/fuzz-$t.log" 2>&1; then
    failed+=("$t")
    tail -n 60 "$build/fuzz-$t.log"
  else
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$build/fuzz-$t.log" || true
  fi
  rm -rf "$work"
done

if ((${#failed[@]})); then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $findings)"
  exit 1
fi
echo "fuzzing: no findings"

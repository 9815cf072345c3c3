#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh --test: what drawing needs and the
# test tools), then runs every test: the C++ tests through CTest and the
# Python tests through pytest, both again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a fixed amount of reproducible fuzzing for
# each fuzz target (KRESTO_SKIP_FUZZ=1 leaves the fuzzing out).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Each stage says how long it took (wall clock, and the processor time of
# everything it ran), so that a slow run shows where the time went.
stage_start=$SECONDS
stage_cpu=0
times_file=$(mktemp)
trap 'rm -f "$times_file" "$times_file.sum"' EXIT
cpu_seconds() {  # user + system time of the finished children, in seconds
  times > "$times_file"  # a builtin: no subshell, so these are this shell's children
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, a, "m"); t += a[1] * 60 + a[2] } printf "%d", t }' "$times_file"
}
stage_done() {
  local cpu
  cpu_seconds > "$times_file.sum"
  cpu=$(cat "$times_file.sum")
  echo "test.sh: $1 took $((SECONDS - stage_start)) s (processor $((cpu - stage_cpu)) s)" >&2
  stage_start=$SECONDS
  stage_cpu=$cpu
}

"$root/scripts/setup.sh" --test
stage_done "setting up"
venv="$root/.venv"
export PATH="$venv/bin:$PATH"

build="$root/build/tests"
# Debug information is line tables only (-g1): enough for a backtrace, and
# the builds take a good deal less time.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DKRESTO_BUILD_TESTS=ON -DKRESTO_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
stage_done "building the tests"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

cd "$root"
python -m pytest -q -n "$(nproc)" tests/python
stage_done "running the tests"

# The same tests again with AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build of their own that also makes a sanitized extension module.
# Python itself is not sanitized: the ASan runtime is preloaded, and leak
# detection is off there, as the interpreter keeps memory until exit. The
# canvas allocation tests rely on calloc returning null for huge sizes. -O1,
# as the sanitizers advise: it builds in about two thirds of the time.
san="$root/build/sanitize"
cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DKRESTO_SANITIZE=ON -DKRESTO_WERROR=ON -DKRESTO_BUILD_TESTS=ON \
  -DKRESTO_BUILD_PYTHON=ON -DPython_EXECUTABLE="$venv/bin/python" >/dev/null
cmake --build "$san" -j "$(nproc)"
stage_done "building with sanitizers"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
  ctest --test-dir "$san" --output-on-failure -j "$(nproc)"
# Deselected here: building and installing a wheel (it compiles the module
# again without sanitizers and runs pip under the preloaded runtime).
# test_reliability.py skips its memory-growth figures under KRESTO_SANITIZED,
# as ASan holds freed memory in quarantine.
KRESTO_SANITIZED=1 PYTHONPATH="$san" KRESTO_COMMAND="$san/kresto" \
  LD_PRELOAD="$(g++ -print-file-name=libasan.so)" \
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
  python -m pytest -q -n "$(nproc)" tests/python \
  --deselect tests/python/test_cli.py::test_wheel_installs_into_a_fresh_environment
stage_done "running the tests with sanitizers"

# Coverage-guided fuzzing of the json0 reader, of drawing a read layout and
# of the label readers.
# Every run starts from the same inputs: the committed seeds (fuzz/corpus)
# and the inputs of crashes found and fixed before (fuzz/regressions, which
# the C++ tests replay as well), with a fixed seed, a fixed number of runs
# (KRESTO_FUZZ_RUNS, default 200000 a target) and no reloading of the corpus
# on a timer; the inputs it finds on the way live in the build tree and are
# thrown away at the next run. (libFuzzer also learns from the values of
# comparisons, addresses among them, so two runs may still part ways after a
# while.) A crash fails the stage and leaves its input in
# build/fuzz/artifacts, from which the fault reproduces exactly; once it is
# fixed, the input goes into fuzz/regressions/TARGET/ as a regression case.
if [ "${KRESTO_SKIP_FUZZ:-0}" != 1 ]; then
  fuzz="$root/build/fuzz"
  runs=${KRESTO_FUZZ_RUNS:-200000}
  cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DKRESTO_FUZZ=ON -DKRESTO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$fuzz" -j "$(nproc)"
  stage_done "building the fuzz targets"
  mkdir -p "$fuzz/artifacts"
  # One target's run; its summary (or, after a crash, the end of its log)
  # is printed when it ends.
  fuzz_one() {
    local target=$1 dict="$root/fuzz/$1.dict"
    [ -f "$dict" ] || dict="$root/fuzz/json0.dict"
    rm -rf "$fuzz/work-$target"
    mkdir -p "$fuzz/work-$target" "$root/fuzz/regressions/$target"
    if ! "$fuzz/fuzz_$target" -seed=1 -runs="$runs" -reload=0 -max_total_time=1800 \
      -rss_limit_mb=2048 -timeout=10 -dict="$dict" -print_final_stats=1 \
      -artifact_prefix="$fuzz/artifacts/$target-" \
      "$fuzz/work-$target" "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target" \
      2>"$fuzz/fuzz-$target.log"; then
      tail -n 60 "$fuzz/fuzz-$target.log" >&2
      echo "fuzz: $target failed; the input is in $fuzz/artifacts (once fixed, add it" \
        "to fuzz/regressions/$target/)" >&2
      return 1
    fi
    echo "fuzzing $target: $runs runs, seed 1"
    grep -E '^(Done|stat::(number_of_executed_units|new_units_added|peak_rss_mb))' \
      "$fuzz/fuzz-$target.log" || true
  }
  # The targets run side by side, as many at a time as there are processors.
  failed=0
  running=()
  for target in json0 draw labels; do
    fuzz_one "$target" &
    running+=($!)
    if ((${#running[@]} >= $(nproc))); then
      wait "${running[0]}" || failed=1
      running=("${running[@]:1}")
    fi
  done
  for pid in "${running[@]}"; do wait "$pid" || failed=1; done
  ((failed == 0)) || exit 1
  stage_done "fuzzing"
fi

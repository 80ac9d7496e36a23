# Sourced by the scripts after they set $root: how many jobs they run, where
# the build trees are, how the two sanitizer trees are configured, and the
# run-time options that point the sanitizers at scripts/sanitizers/.
#   build/       $LUMIVOR_BUILD_DIR: the program, tests and benchmarks (gcc)
#   build-fuzz/  address tree: clang with AddressSanitizer, UndefinedBehavior-
#                Sanitizer and libFuzzer's coverage; the fuzz targets and the
#                unit suites, so they share one compile (no sessions); -O1 -g1
#   build-tsan/  thread tree: gcc with ThreadSanitizer, -O1 -g1; the unit
#                suites and the painter's sessions

sanitizer_dir=$root/scripts/sanitizers
# Every tree the scripts configure compiles its sources in unity batches
# (CMakeLists.txt, cmake/Lumivor.cmake): a cold build takes about a third
# less. LUMIVOR_UNITY=OFF configures a new tree source by source.
tree_flags=("-DCMAKE_UNITY_BUILD=${LUMIVOR_UNITY:-ON}")
# Optimisation and debug information of the sanitizer trees.
sanitizer_opt_flags="-O1 -g1 -DNDEBUG"
build_base=${LUMIVOR_BUILD_DIR:-$root/build}
# Parallel jobs for compiling and testing: $LUMIVOR_JOBS, else
# $CMAKE_BUILD_PARALLEL_LEVEL, else the cores this process may run on (nproc
# follows taskset).
jobs=${LUMIVOR_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}

# sanitizer_tree address|thread: prints the build folder of that tree.
sanitizer_tree() {
  case $1 in
    address) echo "$build_base-fuzz" ;;
    thread) echo "$build_base-tsan" ;;
    *) echo "unknown sanitizer '$1' (address or thread)" >&2; return 1 ;;
  esac
}

# configure_sanitizer_tree address|thread: configures the tree once.
configure_sanitizer_tree() {
  local build
  build=$(sanitizer_tree "$1")
  [ -f "$build/build.ninja" ] && return 0
  case $1 in
    address)
      if ! command -v clang++ >/dev/null 2>&1; then
        echo "the address tree needs clang++" >&2
        return 1
      fi
      # Every library is instrumented for coverage and the sanitizers; only the
      # fuzz targets link libFuzzer itself. Undefined behaviour stops the run.
      # -O1 and line tables only, as in the thread tree: reports and crashing
      # inputs still name file and line.
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tree_flags[@]}" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$sanitizer_opt_flags" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$sanitizer_opt_flags" \
        -DLUMIVOR_FUZZ=ON -DLUMIVOR_BENCH=OFF -DLUMIVOR_SESSIONS=OFF -DLUMIVOR_SANITIZE=address,undefined \
        "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -fno-sanitize-recover=all" \
        "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fno-sanitize-recover=all"
      ;;
    thread)
      # gcc: the channel's timed section lock marks itself for the sanitizer
      # where __SANITIZE_THREAD__ is defined, which clang 14 does not define.
      # -O1 and line tables only (-g1): reports still name file and line,
      # and the tree compiles in about two thirds of the time of -O2 -g.
      cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tree_flags[@]}" \
        -DLUMIVOR_BENCH=OFF -DLUMIVOR_SANITIZE=thread \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$sanitizer_opt_flags" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$sanitizer_opt_flags"
      ;;
  esac
}

# export_sanitizer_options: the options every instrumented process reads at start.
# The page host (Canvashell) reads Canvashell.asan_options as well (%b is the
# program's name): the browser engine it runs deletes objects through base
# classes of another size, a report AddressSanitizer cannot suppress by frame,
# so that check is off in the page host alone.
export_sanitizer_options() {
  export ASAN_OPTIONS="detect_leaks=1:include_if_exists=$sanitizer_dir/%b.asan_options"
  export LSAN_OPTIONS="suppressions=$sanitizer_dir/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="suppressions=$sanitizer_dir/tsan.supp:print_suppressions=0:second_deadlock_stack=1"
}

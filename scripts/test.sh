#!/usr/bin/env bash
# Installs what is missing, then checks everything in five stages:
#   1. the formatting of every C and C++ file;
#   2. every source file of every target (libraries, program, tests,
#      benchmarks, fuzz targets, the screenshot program) compiled on its own,
#      as object files only: clang at -O0 without debug information or
#      sanitizers, warnings as errors, no test, benchmark or fuzz target
#      linked, the tests' sources checked without making code; a file that
#      the trees of stages 3 and 4 compile with nothing before it (the
#      first of a unit, a fuzz target, most benchmarks) is left to them;
#   3. the GCC release build, warnings as errors, and every test;
#   4. one clang tree at -O1 with line tables (warnings as errors) under AddressSanitizer and
#      UndefinedBehaviorSanitizer that builds the program, the tests and the
#      libFuzzer targets alike: every test
#      again, then a short run of each fuzz target;
#   5. a clang tree under ThreadSanitizer that builds only the binaries of the
#      threaded tests (the conversion run on every core, the font
#      registration thread, the image list's background loading, the image
#      layer's asynchronous mode, the window's conversion thread), of them
#      only the files that hold those tests, and runs them.
# The trees of stages 3 to 5 build their targets from units of several
# source files (FOLIO_UNITY): most of a file's build is the headers it
# includes. Such a unit can hide a file that lacks an include another file
# of the unit brings in, which is what stage 2 finds. The
# slow tool runs that make fixtures from fixed inputs (LibreOffice and
# inkscape exports, generated camera files, the format and PDF fixture sets)
# are kept in one tool cache for the whole run, so the second tree and other
# shards take the files the first run made.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
fuzz_seconds=${FOLIO_FUZZ_SECONDS:-5}
# The binaries and test suites of the ThreadSanitizer stage.
tsan_targets="app_tests app_pdflib_tests app_ui_tests imaging_io_tests"
tsan_suites="ConversionRun ConversionReal ImagePipeline CJKRegistration ImageListTest ImageIOAsyncTest MainWindowTest RunFailuresTest RunProgressTest SettingsRunTest"
tsan_tests=$(printf '%s.*:' $tsan_suites)
tsan_tests=${tsan_tests%:}
# Only the files that hold those suites are built in that tree.
tsan_files=$(grep -lE "^TEST(_F|_P)?\(($(echo $tsan_suites | tr ' ' '|'))," -r tests --include='*Test.cpp' |
  xargs -n 1 basename | sed 's/\.cpp$//' | sort -u | paste -sd'|')

echo "== formatting"
scripts/check-format.sh

echo "== every source file compiled on its own (clang, -O0, object files only; warnings are errors)"
release_options=(-DCMAKE_BUILD_TYPE=Release -DFOLIO_WERROR=ON -DFOLIO_UNITY=ON)
sanitize_options=(-DCMAKE_BUILD_TYPE=Debug
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only"
  -DFOLIO_SANITIZE=ON -DFOLIO_FUZZ=ON -DFOLIO_BENCH=OFF -DFOLIO_WERROR=ON -DFOLIO_UNITY=ON)
# The trees of the next stages are configured first, so that their units
# say which files they compile with nothing before them.
CC=gcc CXX=g++ cmake -S . -B build -G Ninja "${release_options[@]}" >/dev/null
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja "${sanitize_options[@]}" >/dev/null
CC=clang CXX=clang++ scripts/build.sh --objects --alone-in build --alone-in build-sanitize build-alone \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DFOLIO_UNITY=OFF \
  -DFOLIO_FUZZ_PLAIN=ON -DFOLIO_TESTS_SYNTAX_ONLY=ON -DFOLIO_WERROR=ON

echo "== GCC release build (warnings are errors)"
CC=gcc CXX=g++ scripts/build.sh build "${release_options[@]}"
export FOLIO_TOOL_CACHE="$PWD/build/tool-cache"
rm -rf "$FOLIO_TOOL_CACHE"
ctest --test-dir build --output-on-failure --parallel "$jobs"

echo "== clang sanitizer build (ASan + UBSan, -O1, line tables, program, tests and fuzz targets; warnings are errors)"
CC=clang CXX=clang++ scripts/build.sh build-sanitize "${sanitize_options[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"

echo "== fuzz smoke runs (${fuzz_seconds}s each, $jobs at a time)"
# One target's smoke run; its log is shown only when it finds a fault.
smoke() {
  local target=$1 name work seeds
  name=$(basename "$target")
  work=$(mktemp -d)
  seeds=fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=
  if "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 "$work" $seeds >"$work.log" 2>&1; then
    echo "-- $name"
    rm -rf "$work" "$work.log"
  else
    echo "-- $name FAILED"
    tail -50 "$work.log"
    return 1
  fi
}
export -f smoke
export fuzz_seconds
find build-sanitize/fuzz -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | sort |
  xargs -P "$jobs" -I{} bash -c 'smoke "$1"' _ {}

echo "== ThreadSanitizer build of the threaded tests (-O1)"
CC=clang CXX=clang++ scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" \
  -DFOLIO_TSAN=ON -DFOLIO_BENCH=OFF -DFOLIO_WERROR=ON -DFOLIO_UNITY=ON "-DFOLIO_TEST_FILES=$tsan_files" -- $tsan_targets
# Qt and the OpenMP runtime are not built with ThreadSanitizer:
# scripts/sanitizers/tsan.supp names what their own threads do inside their
# libraries, and nothing of ours.
for binary in $tsan_targets; do
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizers/tsan.supp" \
    QT_QPA_PLATFORM=offscreen "build-tsan/tests/$binary" --gtest_brief=1 --gtest_filter="$tsan_tests"
done
echo "== all checks passed"

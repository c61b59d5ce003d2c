#!/usr/bin/env bash
# Install what is missing, build, and run the whole test suite through CTest.
#   ./test.sh             the normal build in build/
#   ./test.sh --sanitize  the same tests built with AddressSanitizer, LeakSanitizer and
#                         UndefinedBehaviorSanitizer in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

zelvoro_install_packages "${zelvoro_packages[@]}" "${zelvoro_test_packages[@]}"

if [ "${1:-}" = "--sanitize" ]; then
    # Unoptimised: the tests spend their time in FFmpeg and in real-time playback rather than in
    # our code, so -O1 would save less in the test run than it costs in the compile, and -O0
    # keeps every frame in the reports.
    zelvoro_build build-sanitize -DZELVORO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --test-dir build-sanitize --output-on-failure
else
    zelvoro_build build
    ctest --test-dir build --output-on-failure
fi

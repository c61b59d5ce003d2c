#!/usr/bin/env bash
# Install what is missing, build, and run the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

zelvoro_install_packages "${zelvoro_packages[@]}"
zelvoro_build build
ctest --test-dir build --output-on-failure

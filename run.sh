#!/usr/bin/env bash
# Install what is missing, build, and start Zelvoro.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

zelvoro_install_packages "${zelvoro_packages[@]}"
zelvoro_build build
exec build/zelvoro

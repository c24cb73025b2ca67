#!/usr/bin/env bash
# Installs what is needed, builds the program into build/app/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVIA_BUILD_TESTS=OFF -DNORVIA_BUILD_BENCH=OFF
# Only the program (which carries the updater): nothing else is needed to run it.
cmake --build build --target NorviaManager
exec build/app/NorviaManager "$@"

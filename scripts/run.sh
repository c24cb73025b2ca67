#!/usr/bin/env bash
# Installs what is needed, builds the program into build/app/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVIA_BUILD_TESTS=OFF
cmake --build build
exec build/app/NorviaManager "$@"

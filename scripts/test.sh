#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-tests/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVIA_SANITIZE=ON
cmake --build build-tests
cd build-tests
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"

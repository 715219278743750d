#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, starts the throwaway
# database servers (through CTest) and runs the whole suite.
#   scripts/test.sh                  build/ with warnings on
#   PINGBASE_WERROR=ON scripts/test.sh   warnings as errors, as CI builds
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh "${PINGBASE_DEPS:-all}"

build=${PINGBASE_BUILD_DIR:-build}
cmake -S . -B "$build" -DPINGBASE_WERROR="${PINGBASE_WERROR:-OFF}" \
    -DPINGBASE_WINDOWS="${PINGBASE_WINDOWS:-ON}" ${PINGBASE_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${PINGBASE_CTEST_ARGS:-}

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The threaded core is
# also built and run under ThreadSanitizer; CTest's summary closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

echo "== ThreadSanitizer build of the shared-state tests"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_WERROR=ON \
  -DLAUNCHER_SANITIZE=thread >/dev/null
cmake --build build/tsan -j"$jobs" --target concurrency_tests app_tests
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j"$jobs" --output-on-failure \
  -R 'LauncherStateConcurrency|LauncherLog|CreateWorkerThread')

echo "== All tests"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"
cd build/test
ctest -j"$jobs" --output-on-failure

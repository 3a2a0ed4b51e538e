#!/usr/bin/env bash
# Installs what is missing, checks the changed C++ files' formatting, builds,
# and runs every test. The threaded core is also built and run under
# ThreadSanitizer; CTest's summary closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Started through sudo all the same: run as the user who asked, on their
# display; setup asks sudo for apt-get alone.
if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  exec sudo -u "$SUDO_USER" --preserve-env=DISPLAY,XAUTHORITY,CI bash "$0" "$@"
fi
bash scripts/setup.sh

echo "== Formatting of the changed C++ files"
bash scripts/format-check.sh

jobs=$(nproc)

echo "== ThreadSanitizer build of the threaded tests"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_WERROR=ON \
  -DLAUNCHER_SANITIZE=thread >/dev/null
cmake --build build/tsan -j"$jobs" --target concurrency_tests core_tests update_tests net_tests
# The descriptor test counts the process's descriptors, which the sanitizer's
# own threads and timing change; it runs in the plain build below.
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j"$jobs" --output-on-failure -E RunningOutOfDescriptors \
  -R 'LauncherStateConcurrency|LauncherLog|FrameThreadBoxes|CreateWorkerThread|DetachedThreads|WorkerFixture|StartDueClocks|UpdateRunFixture|ParallelFullCheck|PeriodicThread|JournalFlusherFixture|OneFileFixture|NoRangesFixture|ManySmallFilesFixture|DeltaUpdateFixture|StoreInstall|PhaseFixture|FakeServerFixture|TransferBatchContract|Batch\.|UnpackWorkersFixture|ArchivesBesideDownloadFixture|ClosingUpdateRunFixture')

echo "== Fuzzing the list parsers (clang, libFuzzer) for 20 s"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_FUZZ=ON \
  -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_SANITIZE=address,undefined -DLAUNCHER_WERROR=ON >/dev/null
cmake --build build/fuzz -j"$jobs" --target list_parsers_fuzz web_answers_fuzz
mkdir -p build/fuzz/corpus/list_parsers
if ! build/fuzz/tests/fuzz/list_parsers_fuzz -max_total_time=20 build/fuzz/corpus/list_parsers \
  tests/fuzz/corpus/list_parsers >build/fuzz/list_parsers.log 2>&1; then
  tail -n 60 build/fuzz/list_parsers.log
  exit 1
fi
tail -n 1 build/fuzz/list_parsers.log

echo "== Fuzzing the server status and news readers for 15 s"
mkdir -p build/fuzz/corpus/web_answers
if ! build/fuzz/tests/fuzz/web_answers_fuzz -max_total_time=15 build/fuzz/corpus/web_answers \
  tests/fuzz/corpus/web_answers >build/fuzz/web_answers.log 2>&1; then
  tail -n 60 build/fuzz/web_answers.log
  exit 1
fi
tail -n 1 build/fuzz/web_answers.log

echo "== All tests"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"
cd build/test
ctest -j"$jobs" --output-on-failure

#!/usr/bin/env bash
# Start-up to the first drawn frame, and CPU use of an idle window, under
# Xvfb with software GL. Usage: bash bench/window_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target halvory-launcher

work=$PWD/build/bench/window
rm -rf "$work"; mkdir -p "$work"
cp build/release/halvory-launcher "$work/"
export XDG_CONFIG_HOME=$work/config
export DISPLAY=:$((100 + RANDOM % 800))
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Start-up: the process draws one frame, writes it as PNG and ends.
times=()
for _ in 1 2 3 4 5 6 7; do
  t0=$(date +%s%N)
  "$work/halvory-launcher" --screenshot "$work/first.png" --frames 1 --download-base-url http://127.0.0.1:9 >/dev/null 2>&1
  t1=$(date +%s%N)
  times+=($(( (t1 - t0) / 1000000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 4p)
echo "start to first frame (and its PNG written): median ${median} ms of ${times[*]}"

# Idle: the window on its first screen for 10 seconds.
"$work/halvory-launcher" --download-base-url http://127.0.0.1:9 >/dev/null 2>&1 &
pid=$!
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
c0=$(ticks); t0=$(date +%s%N)
sleep 10
c1=$(ticks); t1=$(date +%s%N)
kill "$pid"
hz=$(getconf CLK_TCK)
echo "idle window: $(echo "scale=1; 100 * ($c1 - $c0) / $hz / (($t1 - $t0) / 1000000000)" | bc -l)% of one core"

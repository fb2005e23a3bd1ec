#!/usr/bin/env bash
# The benchmark in one command: installs the peers where it can, builds fsevents-watch and the raw
# inotify floor, runs every workload, and writes bench/RESULTS.md and bench/results.png.
# Extra arguments go to bench.py (e.g. --runs 1 --sizes 1000 10000 for a short run, --only movein
# for one workload).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
preset=${PRESET:-default}
# BUILD_DIR: build there instead of in the preset's folder (e.g. beside other builds in progress).
build=${BUILD_DIR:-$repo/build/$preset}
work=${BENCH_WORK:-$repo/build/bench}
mkdir -p "$work"

# A peer that cannot be installed is left out of the run, not a reason to stop; one at a time, so
# that one refused package (Debian's npm beside a node that brings its own) keeps no other out.
peers=(python3 valgrind gnuplot-nox inotify-tools fswatch watchman)
command -v npm >/dev/null || peers+=(nodejs npm)
for peer in "${peers[@]}"; do
  bash "$repo/cmake/install-deps.sh" "$peer" >/dev/null 2>&1 ||
    echo "bench: $peer could not be installed; the run leaves it out" >&2
done
parcel_modules=""
if command -v npm >/dev/null; then
  if [ ! -d "$work/node/node_modules/@parcel/watcher" ]; then
    npm install --silent --prefix "$work/node" @parcel/watcher@2 >/dev/null 2>&1 ||
      echo "bench: npm could not install @parcel/watcher; the run leaves it out" >&2
  fi
  [ -d "$work/node/node_modules/@parcel/watcher" ] && parcel_modules="$work/node/node_modules"
fi

# 50,000 folders per tool must fit under the watch limit, with room for whatever else is running.
if [ "$(cat /proc/sys/fs/inotify/max_user_watches)" -lt 200000 ] && [ "$(id -u)" -eq 0 ]; then
  sysctl -q -w fs.inotify.max_user_watches=524288 || true
fi

if [ -n "${BUILD_DIR:-}" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
else
  cmake --preset "$preset" >/dev/null
fi
cmake --build "$build" --target fsevents-watch CoreServices CoreFoundation store_bench stress_id_stream
c++ -std=c++17 -O2 -Wall -Wextra -o "$work/inotify_floor" "$here/inotify_floor.cpp"
c++ -std=c++17 -O2 -Wall -Wextra -o "$work/workload_writer" "$here/workload_writer.cpp"
# A plain client of the service's C functions, against the stand-in libraries just built.
services="$build/platform/fsevents:$build/platform/corefoundation"
c++ -std=c++17 -O2 -Wall -Wextra -I "$repo/platform/include" -o "$work/control_cost" "$here/control_cost.cpp" \
  -L "$build/platform/fsevents" -L "$build/platform/corefoundation" -Wl,-rpath,"$services" -lCoreServices -lCoreFoundation

python3 "$here/bench.py" --watch "$build/tools/fsevents-watch" --floor "$work/inotify_floor" \
  --writer "$work/workload_writer" --control "$work/control_cost" \
  --store-bench "$build/bench/store_bench" --stress-script "$repo/tests/stress/stress.py" \
  --id-stream "$build/tests/stress/stress_id_stream" --parcel-script "$here/parcel_watch.js" --parcel-modules "$parcel_modules" \
  --work "$work" --out "$here" "$@"

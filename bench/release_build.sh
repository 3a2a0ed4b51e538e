# Sourced by the benchmarks: the release build of the targets they measure,
# from the working tree. build_release TARGET...
build_release() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
  cmake --build build/release -j"$(nproc)" --target "$@"
}

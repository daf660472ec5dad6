# Sourced by the benchmarks that also run the Windows build under Wine.

# bench_windows_tree ROOT : configures (once) and builds the Release Windows
# tree build/bench-windows (the launcher and the start-up peer only) and
# prints its folder. Status: the build's.
bench_windows_tree() {
  local root=$1 dir="$1/build/bench-windows"
  ROOT=$root
  source "$root/scripts/common.sh"
  configure "$dir" -DCMAKE_BUILD_TYPE=Release -DVORLIX_BENCH=ON -DVORLIX_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >&2 || return 1
  build_quietly "$dir" --target vorlix_launcher bench_minimal_window >&2 || return 1
  echo "$dir"
}

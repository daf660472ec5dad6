# Shell functions shared by scripts/run, scripts/bench and scripts/test (sourced).

# configure DIR CMAKE_ARGS... : configures the build tree when it has none yet
# or when it was configured with other options (kept in DIR/.vorlix-options);
# then the tree starts from a fresh cache (its built files stay).
# A failing configure prints its log. Status: cmake's.
configure() {
  local dir=$1; shift
  local want; want=$(printf '%s\n' "$@")
  if [ -f "$dir/build.ninja" ] && [ "$(cat "$dir/.vorlix-options" 2>/dev/null)" = "$want" ]; then
    return 0
  fi
  mkdir -p "$dir"
  # Options left out this time must not live on in the cache.
  rm -f "$dir/.vorlix-options" "$dir/CMakeCache.txt"
  if ! cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log" >&2
    return 1
  fi
  printf '%s\n' "$want" >"$dir/.vorlix-options"
}

# build_quietly DIR CMAKE_BUILD_ARGS... : builds and prints nothing, unless
# the build fails: then its messages go to standard error (progress lines
# left out). Status: the build's.
build_quietly() {
  local dir=$1; shift
  local log; log=$(mktemp)
  if cmake --build "$dir" "$@" >"$log" 2>&1; then
    rm -f "$log"
    return 0
  fi
  grep -vE '^\[[0-9]+/[0-9]+\]' "$log" >&2
  rm -f "$log"
  echo "the build in $dir failed" >&2
  return 1
}

#!/usr/bin/env bash
# Builds the two Windows programs that the release fixtures carry, once, into
# the dependency cache (they depend only on the Debian sources there):
#   $CACHE/fixture-tools/SDL2.dll   SDL2 as a DLL, cross-built with MinGW from the libsdl2 source
#   $CACHE/fixture-tools/make.exe   GNU make cross-built with MinGW from the make-dfsg source
#                                   (the way its build_w32.bat builds it with gcc)
# Usage: build_fixture_tools.sh CACHE     (prints nothing when both exist)
set -euo pipefail
CACHE=$1
OUT="$CACHE/fixture-tools"
mkdir -p "$OUT"
CC=x86_64-w64-mingw32-gcc-posix
exec 9>"$OUT/.lock"
flock 9

if [ ! -f "$OUT/SDL2.dll" ]; then
  tmp=$(mktemp -d "$OUT/sdl2.XXXXXX")
  cmake -S "$CACHE/src/libsdl2" -B "$tmp/build" -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$CC \
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$tmp/prefix" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF \
    >"$tmp/configure.log" 2>&1
  cmake --build "$tmp/build" -j "${FIXTURE_JOBS:-4}" >"$tmp/build.log" 2>&1
  cmake --install "$tmp/build" >/dev/null
  cp "$tmp/prefix/lib/libSDL2.dll.a" "$OUT/libSDL2.dll.a"
  mv "$tmp/prefix/bin/SDL2.dll" "$OUT/SDL2.dll"
  rm -rf "$tmp"
fi

if [ ! -f "$OUT/make.exe" ]; then
  src="$CACHE/src/make-dfsg"
  tmp=$(mktemp -d "$OUT/make.XXXXXX")
  mkdir -p "$tmp/src" "$tmp/lib"
  version=$(sed -n 's/^AC_INIT(\[GNU make\],\[\([^]]*\)\].*/\1/p' "$src/configure.ac")
  if [ -f "$src/src/config.h.W32.template" ]; then
    sed -e "s,%VERSION%,$version,g" -e "s,%PACKAGE%,make,g" "$src/src/config.h.W32.template" >"$tmp/src/config.h"
  else
    cp "$src/src/config.h.W32" "$tmp/src/config.h"
  fi
  cp "$src/lib/glob.in.h" "$tmp/lib/glob.h"
  cp "$src/lib/fnmatch.in.h" "$tmp/lib/fnmatch.h"
  objs=()
  for f in src/ar src/arscan src/commands src/default src/dir src/expand src/file src/function src/getopt \
           src/getopt1 src/guile src/hash src/implicit src/job src/load src/loadapi src/main src/misc src/output \
           src/read src/remake src/remote-stub src/rule src/signame src/strcache src/variable src/version src/vpath \
           src/w32/pathstuff src/w32/w32os src/w32/compat/posixfcn src/w32/subproc/misc src/w32/subproc/sub_proc \
           src/w32/subproc/w32err lib/fnmatch lib/glob lib/getloadavg; do
    o="$tmp/$(echo "$f" | tr / _).o"
    $CC -mthreads -std=gnu99 -O2 -w -I"$tmp/src" -I"$src/src" -I"$tmp/lib" -I"$src/lib" -I"$src/src/w32/include" \
      -DWINDOWS32 -DHAVE_CONFIG_H -c "$src/$f.c" -o "$o"
    objs+=("$o")
  done
  $CC -mthreads -static -o "$tmp/make.exe" "${objs[@]}" -ladvapi32 -luser32
  mv "$tmp/make.exe" "$OUT/make.exe"
  rm -rf "$tmp"
fi

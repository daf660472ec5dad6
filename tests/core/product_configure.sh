#!/usr/bin/env bash
# A product configure (-DVORLIX_PRODUCT=ON) takes no test setting: it stops
# with one line naming everything missing or loopback, and with every
# setting given it configures without making a test fixture.
# Usage: product_configure.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
src=$1
scratch=$2/product_configure
rm -rf "$scratch"
mkdir -p "$scratch"
status=0
check() { if ! eval "$1"; then echo "FAILED: $2"; status=1; fi; }

good=(-DVORLIX_RELEASES_URL=https://api.github.com/repos/vorlix/tarvelo-vorlix/releases
      -DVORLIX_REPO_URL=https://github.com/vorlix/tarvelo-vorlix
      -DVORLIX_RELEASES_PAGE=https://github.com/vorlix/tarvelo-vorlix/releases
      -DVORLIX_SOCIAL_URL=https://social.example.org/@vorlix
      -DVORLIX_TOOLCHAIN_URL=https://github.com/skeeto/w64devkit/releases/download/v2.12.0/w64devkit-x64-2.12.0.7z.exe
      -DVORLIX_TOOLCHAIN_SHA256=$(printf 'a%.0s' {1..64})
      -DVORLIX_SDL2_URL=https://github.com/libsdl-org/SDL/releases/download/release-2.30.3/SDL2-devel-2.30.3-mingw.zip
      -DVORLIX_SDL2_SHA256=$(printf 'b%.0s' {1..64})
      -DVORLIX_EXPECTED_ROM_SHA1=$(printf 'c%.0s' {1..40})
      -DVORLIX_ROM_GAME_CODE=BTVE -DVORLIX_ROM_MAKER_CODE=01 -DVORLIX_ROM_VERSION=0
      -DVORLIX_UPDATE_PUBLIC_KEY=RWQI2qFDOQzLeRziU3twHuqLPcY9/e/cbgCxmHGnLneGZY1gbCgw5B2u)

# Nothing given: one line names all twelve settings.
out=$(cmake -S "$src" -B "$scratch/none" -G Ninja -DVORLIX_PRODUCT=ON 2>&1)
check '[ $? -ne 0 ]' "configured without any product setting"
line=$(sed -n '/A product build needs:/,/Call Stack/p' <<<"$out" | tr -s ' \n' ' ')
for v in RELEASES_URL REPO_URL RELEASES_PAGE SOCIAL_URL TOOLCHAIN_URL TOOLCHAIN_SHA256 SDL2_URL SDL2_SHA256 \
         EXPECTED_ROM_SHA1 ROM_GAME_CODE ROM_MAKER_CODE UPDATE_PUBLIC_KEY; do
  check 'grep -q "VORLIX_$v " <<<"$line"' "the line does not name VORLIX_$v: $line"
done
check '[ ! -e "$scratch/none/fixtures/test_rom.gba" ]' "the test ROM was made"

# A key line that is not a minisign public key (a secret key's line, a cut one) is refused by name.
for bad in RWRTY0IyNQ== RWQI2qFDOQzLeRziU3twHuqLPcY9/e/cbgCxmHGnLneGZY1gbCgw5B2 "untrusted comment: minisign public key"; do
  out=$(cmake -S "$src" -B "$scratch/badkey" -G Ninja -DVORLIX_PRODUCT=ON "${good[@]}" "-DVORLIX_UPDATE_PUBLIC_KEY=$bad" 2>&1)
  check '[ $? -ne 0 ]' "configured with the key line '$bad'"
  line=$(sed -n '/A product build needs:/,/Call Stack/p' <<<"$out" | tr -s ' \n' ' ')
  check 'grep -q "needs: VORLIX_UPDATE_PUBLIC_KEY (a minisign public key)" <<<"$line"' "the key line '$bad' not named alone: $line"
done

# A loopback address and an http one are refused by name, and only they.
out=$(cmake -S "$src" -B "$scratch/loopback" -G Ninja -DVORLIX_PRODUCT=ON "${good[@]}" \
      -DVORLIX_RELEASES_URL=https://127.0.0.1:8767/releases -DVORLIX_SOCIAL_URL=http://social.example.org 2>&1)
check '[ $? -ne 0 ]' "configured with a loopback address"
line=$(sed -n '/A product build needs:/,/Call Stack/p' <<<"$out" | tr -s ' \n' ' ')
check 'grep -q "VORLIX_RELEASES_URL (a real https address), VORLIX_SOCIAL_URL (a real https address)" <<<"$line"' \
      "loopback and http not named as the only problems: $line"
check '! grep -q "SHA256" <<<"$line"' "named a setting that was given: $line"

# Everything given: it configures, with no tests and no fixtures.
out=$(cmake -S "$src" -B "$scratch/good" -G Ninja -DVORLIX_PRODUCT=ON "${good[@]}" 2>&1)
check '[ $? -eq 0 ]' "a complete product configure failed: $out"
check '[ ! -e "$scratch/good/fixtures" ]' "a product configure made fixtures: $(ls "$scratch/good/fixtures" 2>&1)"
check 'grep -q "VORLIX_TESTS:BOOL=OFF" "$scratch/good/CMakeCache.txt"' "tests stay on in a product build"
check 'grep -q "cccccccccccccccccccccccccccccccccccccccc" "$scratch/good/generated/vorlix_settings.h"' "the ROM digest is not the given one"
check 'grep -q "VORLIX_UPDATE_PUBLIC_KEY \"RWQI2qFDOQzLeRziU3twHuqLPcY9/e/cbgCxmHGnLneGZY1gbCgw5B2u\"" "$scratch/good/generated/vorlix_settings.h"' \
      "the public key is not the given one"

# The product executable holds no test or benchmark hook: not even their names.
if cmake --build "$scratch/good" --target vorlix_launcher -j4 >"$scratch/build.log" 2>&1; then
  exe=$(find "$scratch/good" -maxdepth 4 -type f -name 'Vorlix Launcher*' | head -1)
  check '[ -n "$exe" ]' "no product executable was built"
  for hook in VORLIX_QUIT_AFTER_FRAMES VORLIX_TEST_SERVER; do
    check '! grep -qa "$hook" "$exe"' "the product executable contains $hook"
  done
else
  check false "the product launcher did not build: $(tail -20 "$scratch/build.log")"
fi
rm -rf "$scratch"
[ $status -eq 0 ] && echo "product configure: ok"
exit $status

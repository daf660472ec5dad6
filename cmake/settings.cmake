# Build-time settings, written into one generated header (vorlix_settings.h).
#
# The default configuration is the test and demo one: loopback addresses and
# the digest of the deterministic test ROM that tests/support generates.
# A product build passes -DVORLIX_PRODUCT=ON with the real addresses, digests
# and ROM SHA-1 on the command line.
option(VORLIX_PRODUCT "configure the real addresses and digests" OFF)

set(VORLIX_DEMO_PORT 8767 CACHE STRING "port of the local demo release server")
set(_demo "http://127.0.0.1:${VORLIX_DEMO_PORT}")

set(VORLIX_RELEASES_URL "${_demo}/repos/vorlix/tarvelo-vorlix/releases" CACHE STRING "releases listing (REST API)")
set(VORLIX_REPO_URL "${_demo}/vorlix/tarvelo-vorlix" CACHE STRING "repository page")
set(VORLIX_RELEASES_PAGE "${_demo}/vorlix/tarvelo-vorlix/releases" CACHE STRING "releases page")
set(VORLIX_SOCIAL_URL "${_demo}/social" CACHE STRING "social-media page")
set(VORLIX_TOOLCHAIN_URL "${_demo}/assets/w64devkit-x64-2.12.0.7z.exe" CACHE STRING "toolchain download")
set(VORLIX_TOOLCHAIN_SHA256 "" CACHE STRING "SHA-256 of the toolchain download")
set(VORLIX_SDL2_URL "${_demo}/assets/SDL2-devel-2.30.3-mingw.zip" CACHE STRING "SDL2 download")
set(VORLIX_SDL2_SHA256 "" CACHE STRING "SHA-256 of the SDL2 download")
set(VORLIX_CA_BUNDLE "" CACHE STRING "CA bundle file (empty: the system's store)")
set(VORLIX_EXPECTED_ROM_SHA1 "" CACHE STRING "SHA-1 of the supported ROM (empty: the test ROM's)")
# The supported image's cartridge header, to tell the player why another file
# is refused. The defaults are the test ROM's (tests/support/make_test_rom.py).
set(VORLIX_ROM_GAME_CODE "BTVE" CACHE STRING "game code in the ROM header (4 letters, the last the region)")
set(VORLIX_ROM_MAKER_CODE "01" CACHE STRING "maker code in the ROM header (2 characters)")
set(VORLIX_ROM_VERSION "0" CACHE STRING "version byte in the ROM header")

# The deterministic 16 MiB test image; its digest is the test build's expected ROM.
find_program(VORLIX_HOST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(VORLIX_TEST_ROM ${CMAKE_BINARY_DIR}/fixtures/test_rom.gba)
execute_process(COMMAND ${VORLIX_HOST_PYTHON} ${CMAKE_SOURCE_DIR}/tests/support/make_test_rom.py ${VORLIX_TEST_ROM}
                RESULT_VARIABLE _rom_rc)
if(NOT _rom_rc EQUAL 0)
  message(FATAL_ERROR "tests/support/make_test_rom.py failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/make_test_rom.py)
file(SHA1 ${VORLIX_TEST_ROM} VORLIX_TEST_ROM_SHA1)

set(_rom_sha1 "${VORLIX_EXPECTED_ROM_SHA1}")
if(_rom_sha1 STREQUAL "")
  if(VORLIX_PRODUCT)
    message(FATAL_ERROR "a product build needs -DVORLIX_EXPECTED_ROM_SHA1=<sha1 of the supported ROM>")
  endif()
  set(_rom_sha1 "${VORLIX_TEST_ROM_SHA1}")
endif()
string(TOLOWER "${_rom_sha1}" _rom_sha1)
string(LENGTH "${_rom_sha1}" _rom_sha1_len)
if(NOT _rom_sha1 MATCHES "^[0-9a-f]+$" OR NOT _rom_sha1_len EQUAL 40)
  message(FATAL_ERROR "VORLIX_EXPECTED_ROM_SHA1 must be 40 hexadecimal digits")
endif()
set(VORLIX_ROM_SHA1_VALUE "${_rom_sha1}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/vorlix_settings.h.in ${CMAKE_BINARY_DIR}/generated/vorlix_settings.h @ONLY)

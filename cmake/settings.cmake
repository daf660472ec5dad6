# Build-time settings, written into one generated header (vorlix_settings.h).
#
# The default configuration is the test and demo one: loopback addresses and
# the digest and header codes of the deterministic test ROM that tests/support
# generates. A product build passes -DVORLIX_PRODUCT=ON with the real https
# addresses, both SHA-256 digests, the ROM's SHA-1 and its header codes on the
# command line; anything missing stops the configure with one line naming it.
# A product build makes no test fixtures and builds no tests, fuzz targets or
# benchmarks.
option(VORLIX_PRODUCT "configure the real addresses and digests" OFF)

set(VORLIX_DEMO_PORT 8767 CACHE STRING "port of the local demo release server")
if(VORLIX_PRODUCT)
  set(_demo "")  # no loopback defaults: every address must be given
else()
  set(_demo "http://127.0.0.1:${VORLIX_DEMO_PORT}")
endif()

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
# is refused (empty: the test ROM's, tests/support/make_test_rom.py).
set(VORLIX_ROM_GAME_CODE "" CACHE STRING "game code in the ROM header (4 letters, the last the region)")
set(VORLIX_ROM_MAKER_CODE "" CACHE STRING "maker code in the ROM header (2 characters)")
set(VORLIX_ROM_VERSION "" CACHE STRING "version byte in the ROM header (0..255)")

find_program(VORLIX_HOST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)

if(VORLIX_PRODUCT)
  # Every setting the product needs, checked at once: one line names all that is missing.
  set(_missing)
  foreach(v VORLIX_RELEASES_URL VORLIX_REPO_URL VORLIX_RELEASES_PAGE VORLIX_SOCIAL_URL VORLIX_TOOLCHAIN_URL VORLIX_SDL2_URL)
    string(TOLOWER "${${v}}" _url)
    if(NOT _url MATCHES "^https://[^/:@]+[^ ]*$" OR _url MATCHES "^https://(localhost|127\\.|0\\.0\\.0\\.0|\\[::1\\])")
      list(APPEND _missing "${v} (a real https address)")
    endif()
  endforeach()
  foreach(pair "VORLIX_TOOLCHAIN_SHA256;64" "VORLIX_SDL2_SHA256;64" "VORLIX_EXPECTED_ROM_SHA1;40")
    list(GET pair 0 v)
    list(GET pair 1 digits)
    string(LENGTH "${${v}}" _length)
    if(NOT "${${v}}" MATCHES "^[0-9a-fA-F]+$" OR NOT _length EQUAL digits)
      list(APPEND _missing "${v} (${digits} hexadecimal digits)")
    endif()
  endforeach()
  if(NOT VORLIX_ROM_GAME_CODE MATCHES "^[0-9A-Z]...$")
    list(APPEND _missing "VORLIX_ROM_GAME_CODE (4 letters)")
  endif()
  if(NOT VORLIX_ROM_MAKER_CODE MATCHES "^[0-9A-Z][0-9A-Z]$")
    list(APPEND _missing "VORLIX_ROM_MAKER_CODE (2 characters)")
  endif()
  if(NOT VORLIX_ROM_VERSION MATCHES "^[0-9]+$" OR VORLIX_ROM_VERSION GREATER 255)
    list(APPEND _missing "VORLIX_ROM_VERSION (0..255)")
  endif()
  if(_missing)
    list(JOIN _missing ", " _missing)
    message(FATAL_ERROR "A product build needs: ${_missing}")
  endif()
  foreach(v VORLIX_TESTS VORLIX_FUZZ VORLIX_BENCH)
    if(${v})
      message(STATUS "Product build: ${v} is turned off (no test fixtures are made)")
      set(${v} OFF CACHE BOOL "" FORCE)
    endif()
  endforeach()
  set(_rom_sha1 "${VORLIX_EXPECTED_ROM_SHA1}")
else()
  # The deterministic 16 MiB test image; its digest is the test build's expected ROM.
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
    set(_rom_sha1 "${VORLIX_TEST_ROM_SHA1}")
  endif()
  # The test ROM's header (tests/support/make_test_rom.py writes these).
  foreach(pair "GAME_CODE;BTVE" "MAKER_CODE;01" "VERSION;0")
    list(GET pair 0 _name)
    list(GET pair 1 _value)
    if("${VORLIX_ROM_${_name}}" STREQUAL "")
      set(VORLIX_ROM_${_name} "${_value}")
    endif()
  endforeach()
endif()

string(TOLOWER "${_rom_sha1}" _rom_sha1)
string(LENGTH "${_rom_sha1}" _rom_sha1_len)
if(NOT _rom_sha1 MATCHES "^[0-9a-f]+$" OR NOT _rom_sha1_len EQUAL 40)
  message(FATAL_ERROR "VORLIX_EXPECTED_ROM_SHA1 must be 40 hexadecimal digits")
endif()
set(VORLIX_ROM_SHA1_VALUE "${_rom_sha1}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/vorlix_settings.h.in ${CMAKE_BINARY_DIR}/generated/vorlix_settings.h @ONLY)

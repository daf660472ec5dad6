# The demo and test releases (tests/support/make_releases.py), made at
# configure time so that the digests of their toolchain and SDL2 archives can
# be pinned like the real ones. Sets VORLIX_DEMO_RELEASES (the folder) and
# _demo_toolchain_sha256 / _demo_sdl2_sha256.
set(VORLIX_DEMO_RELEASES ${CMAKE_BINARY_DIR}/fixtures/releases)
set(_support ${CMAKE_SOURCE_DIR}/tests/support)
execute_process(COMMAND bash ${_support}/build_fixture_tools.sh ${VORLIX_DEPS} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "tests/support/build_fixture_tools.sh failed")
endif()
set(_tools ${VORLIX_DEPS}/fixture-tools)
if(WIN32)
  set(_args --platform windows --make ${_tools}/make.exe --sdl2-mingw ${VORLIX_DEPS}/mingw
            --sdl2-implib ${_tools}/libSDL2.dll.a)
else()
  find_program(VORLIX_HOST_MAKE make REQUIRED)
  set(_args --platform linux --make ${VORLIX_HOST_MAKE})
endif()
execute_process(COMMAND ${VORLIX_HOST_PYTHON} ${_support}/make_releases.py ${VORLIX_DEMO_RELEASES} ${_args}
                        --sdl2-dll ${_tools}/SDL2.dll --stub-source ${CMAKE_SOURCE_DIR}/tests/archive/sfx_stub.c
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "tests/support/make_releases.py failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_support}/make_releases.py
             ${_support}/build_fixture_tools.sh ${_support}/extract_testdata.py)
file(STRINGS ${VORLIX_DEMO_RELEASES}/digests.txt _digests)
foreach(_line IN LISTS _digests)
  if(_line MATCHES "^([0-9a-f]+)  w64devkit-x64-2.12.0.7z.exe$")
    set(_demo_toolchain_sha256 ${CMAKE_MATCH_1})
  elseif(_line MATCHES "^([0-9a-f]+)  SDL2-devel-2.30.3-mingw.zip$")
    set(_demo_sdl2_sha256 ${CMAKE_MATCH_1})
  endif()
endforeach()

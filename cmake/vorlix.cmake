# Helpers shared by every folder: one subfolder per subsystem under src/,
# tests/, fuzz/ and bench/, each with its own CMakeLists.txt.

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(vorlix_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vorlix_test(NAME LABEL area SOURCES ... LIBS ... [ENV k=v ...] [ISOLATE Suite.Test|Suite.* ...] [NO_WINDOWS] [TSAN])
# One test executable, one CTest test. On the Windows build the test runs
# under Wine (CMAKE_CROSSCOMPILING_EMULATOR) and also gets the label windows.
# A run that skips anything and fails nothing is reported as skipped. Tests
# that may skip themselves (no display, no links here) are named in ISOLATE:
# each becomes a CTest test of its own (NAME.Test), so its skip hides no
# other test's pass.
# TSAN: the test shares records between threads; it also gets the label tsan,
# which the ThreadSanitizer build (VORLIX_TSAN) runs.
function(vorlix_test name)
  cmake_parse_arguments(T "NO_WINDOWS;TSAN" "LABEL" "SOURCES;LIBS;ENV;ISOLATE" ${ARGN})
  if(WIN32 AND T_NO_WINDOWS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vorlix_test_main vorlix_test_support GTest::gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set(labels ${T_LABEL})
  if(T_TSAN)
    list(APPEND labels tsan)
  endif()
  if(WIN32)
    list(APPEND labels windows)
  endif()
  set(env "VORLIX_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;VORLIX_FIXTURES=${CMAKE_BINARY_DIR}/fixtures;VORLIX_SOURCE=${CMAKE_SOURCE_DIR};${T_ENV}")
  if(WIN32)
    # Wine's menu builder would turn the shortcuts the tests make into menu entries of this machine.
    list(APPEND env "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d")
  endif()
  set(tests ${name})
  foreach(one IN LISTS T_ISOLATE)
    if(one MATCHES "^(.*)[.][*]$")  # a whole suite: named after it
      set(short ${CMAKE_MATCH_1})
    else()
      string(REGEX REPLACE "^[^.]*[.]" "" short "${one}")
    endif()
    add_test(NAME ${name}.${short} COMMAND ${name} --gtest_brief=1 --gtest_filter=${one})
    list(APPEND tests ${name}.${short})
  endforeach()
  if(T_ISOLATE)
    list(JOIN T_ISOLATE ":" isolated)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 --gtest_filter=-${isolated})
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS "${labels}" TIMEOUT 900 SKIP_RETURN_CODE 77 ENVIRONMENT "${env}")
endfunction()

# vorlix_fuzz(NAME SOURCES ... LIBS ... [SEEDS dir ...] [SECONDS n])
# A libFuzzer target and a bounded CTest run of it (label fuzz).
function(vorlix_fuzz name)
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${F_SECONDS} -rss_limit_mb=4096 -timeout=20
           -print_final_stats=1 ${corpus} ${F_SEEDS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "VORLIX_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;VORLIX_FIXTURES=${CMAKE_BINARY_DIR}/fixtures")
endfunction()

# vorlix_release_server(FIXTURE DIR LABEL [server arguments ...])
# Starts the fake release server (tests/support/release_server.py) on free
# ports of 127.0.0.1 before the tests that require FIXTURE and stops it after
# the last one. It reads its release descriptions from DIR/releases and writes
# its ports to DIR/ports; the extra arguments add listeners. It signs every
# launcher asset with the build's test key (fixtures/update_key.key), and
# those that ask for it with the foreign one (fixtures/other_key.key).
function(vorlix_release_server fixture dir label)
  set(server ${CMAKE_SOURCE_DIR}/tests/support/release_server.py)
  list(JOIN ARGN " " extra)
  string(APPEND extra " --sign-key '${CMAKE_BINARY_DIR}/fixtures/update_key.key' --other-key '${CMAKE_BINARY_DIR}/fixtures/other_key.key'")
  add_test(NAME ${fixture}_start COMMAND sh -c
    "mkdir -p '${dir}/releases' && rm -f '${dir}/ports' && exec '${VORLIX_HOST_PYTHON}' '${server}' --daemon --port 0 ${extra} --releases-dir '${dir}/releases' --port-file '${dir}/ports' --pid-file '${dir}/pid'")
  add_test(NAME ${fixture}_stop COMMAND ${VORLIX_HOST_PYTHON} ${server} --stop --pid-file ${dir}/pid)
  set(labels ${label} tsan)
  if(WIN32)
    list(APPEND labels windows)
  endif()
  set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} LABELS "${labels}")
  set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} LABELS "${labels}")
endfunction()

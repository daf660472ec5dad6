# Third-party dependencies: Debian packages on the host, the MinGW builds and
# the unpacked source packages of the dependency cache (scripts/setup).
set(VORLIX_SRC_CACHE ${VORLIX_DEPS}/src)
if(WIN32)
  list(PREPEND CMAKE_PREFIX_PATH ${VORLIX_DEPS}/mingw)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VORLIX_DEPS}/mingw)
endif()
find_package(SDL2 REQUIRED CONFIG)
if(TARGET SDL2::SDL2-static)
  add_library(vorlix_sdl2 INTERFACE)
  # SDL.h renames main to SDL_main; on Windows SDL2main supplies the WinMain
  # that a GUI (WIN32) executable starts in. Console programs don't get it.
  if(WIN32 AND TARGET SDL2::SDL2main)
    target_link_libraries(vorlix_sdl2 INTERFACE
      $<$<BOOL:$<TARGET_PROPERTY:WIN32_EXECUTABLE>>:SDL2::SDL2main>)
  endif()
  target_link_libraries(vorlix_sdl2 INTERFACE SDL2::SDL2-static)
else()
  add_library(vorlix_sdl2 INTERFACE)
  target_link_libraries(vorlix_sdl2 INTERFACE SDL2::SDL2)
endif()
if(VORLIX_TESTS)
  find_package(GTest REQUIRED)
endif()
find_package(Threads REQUIRED)

# libsodium: the Ed25519 and BLAKE2b checks of the launcher's signature. Debian's
# libsodium-dev natively; for Windows the static MinGW build in the cache.
find_path(VORLIX_SODIUM_INCLUDE sodium.h REQUIRED)
if(WIN32)
  find_library(VORLIX_SODIUM_LIBRARY NAMES libsodium.a REQUIRED)
else()
  find_library(VORLIX_SODIUM_LIBRARY NAMES sodium REQUIRED)
endif()
add_library(vorlix_sodium INTERFACE)
target_include_directories(vorlix_sodium SYSTEM INTERFACE ${VORLIX_SODIUM_INCLUDE})
target_link_libraries(vorlix_sodium INTERFACE ${VORLIX_SODIUM_LIBRARY})
if(WIN32)
  target_compile_definitions(vorlix_sodium INTERFACE SODIUM_STATIC=1)
endif()

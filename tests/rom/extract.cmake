# Tests of the asset extractor. Their data (where the test ROM's known content
# lies, the originals of its LZ77 blocks, LZ77 round-trip pairs and a data
# folder) is written on the host at build time into fixtures/rom, so the
# Windows build under Wine reads the same files without python.
set(extract_testdata ${CMAKE_SOURCE_DIR}/tests/support/extract_testdata.py)
set(extract_fixtures ${CMAKE_BINARY_DIR}/fixtures/rom)
# The test ROM (made at configure time) embeds the same content.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${extract_testdata})
add_custom_command(
  OUTPUT ${extract_fixtures}/stamp
  BYPRODUCTS ${extract_fixtures}/extract_layout.h
  COMMAND ${VORLIX_HOST_PYTHON} ${extract_testdata} fixtures ${extract_fixtures}
  COMMAND ${CMAKE_COMMAND} -E touch ${extract_fixtures}/stamp
  DEPENDS ${extract_testdata}
  COMMENT "Writing the extractor's test data")
add_custom_target(extract_fixtures DEPENDS ${extract_fixtures}/stamp)

vorlix_test(test_extract LABEL rom
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_extract.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_extract_formats.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_extract_lz77.cpp
  LIBS vorlix_rom)
add_dependencies(test_extract extract_fixtures)
target_include_directories(test_extract PRIVATE ${extract_fixtures})

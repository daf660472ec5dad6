# Seed inputs of the extractor's two fuzz targets, written on the host at build
# time. Included by both folders; the first one defines the target.
set(extract_fuzz_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/extract)
if(NOT TARGET extract_fuzz_seeds)
  add_custom_command(
    OUTPUT ${extract_fuzz_seeds}/stamp
    COMMAND ${VORLIX_HOST_PYTHON} ${CMAKE_SOURCE_DIR}/tests/support/extract_testdata.py seeds ${extract_fuzz_seeds}
    COMMAND ${CMAKE_COMMAND} -E touch ${extract_fuzz_seeds}/stamp
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/extract_testdata.py
    COMMENT "Writing the extractor's fuzz seeds")
  add_custom_target(extract_fuzz_seeds DEPENDS ${extract_fuzz_seeds}/stamp)
endif()

# The test program carries the build's version note, so that it can read itself.
norvia_add_version_note(${TEST_TARGET})
find_program(NORVIA_READELF readelf REQUIRED)
target_compile_definitions(${TEST_TARGET} PRIVATE
  NORVIA_READELF="${NORVIA_READELF}"
  NORVIA_VERSION_TEXT="${NORVIA_VERSION_TEXT}")

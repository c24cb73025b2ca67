# The test program carries the build's version note: its own crc is its version.
norvia_add_version_note(${TEST_TARGET})
target_compile_definitions(${TEST_TARGET} PRIVATE NORVIA_VERSION_TEXT="${NORVIA_VERSION_TEXT}")

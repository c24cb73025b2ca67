find_program(NORVIA_MSGFMT msgfmt REQUIRED)
target_compile_definitions(${TEST_TARGET} PRIVATE NORVIA_MSGFMT="${NORVIA_MSGFMT}")

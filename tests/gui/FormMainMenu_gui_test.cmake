# The two-process tests run the built program.
add_dependencies(${TEST_TARGET} NorviaManager)
